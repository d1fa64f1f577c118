#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 of the zip format (reflected polynomial 0xEDB88320, preset and
// final complement), computed incrementally.
class ZipCRC {
public:
    ZipCRC();
    virtual ~ZipCRC() = default;

    void beginCrc() { m_register = 0xFFFFFFFFu; }
    void updateCrc(const void* data, uint32_t length);
    uint32_t getCrc() const { return ~m_register; }

private:
    uint32_t m_register;
};

uint32_t crc32Buffer(const void* data, uint32_t length);

// One byte step on a bare register (no preset, no complement).
uint32_t crc32Step(uint32_t crcRegister, uint8_t byte);
