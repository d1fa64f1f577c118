#pragma once
#include <cstddef>
#include <cstdint>

// The checksum field of a Windows program's header, over the whole file
// as Windows computes it (16-bit words added with end-around carry, the
// field's own four bytes counted as zero, plus the file's length). Bytes
// are fed in order, in pieces of any size.
class PeChecksum {
public:
    explicit PeChecksum(uint64_t fieldAt) : m_fieldAt(fieldAt) {}
    void update(const uint8_t* bytes, size_t n);
    uint32_t value() const;

private:
    uint64_t m_fieldAt;
    uint64_t m_position = 0;
    uint64_t m_sum = 0;
};
