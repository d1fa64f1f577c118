#pragma once
#include <cstdint>

class DataBuffer;
class StringBuffer;

// MD5 message digest (RFC 1321).
class Md5 {
public:
    Md5() { reset(); }
    virtual ~Md5() = default;

    void reset();
    void update(const void* bytes, uint32_t n);
    void final(uint8_t out[16]);

    void digestString(const StringBuffer& text, uint8_t out[16]);
    void digestData(const DataBuffer& bytes, uint8_t out[16]);

private:
    void transform(const uint8_t* blocks, uint32_t count);

    uint32_t m_state[4];
    uint32_t m_count[2];  // bit count, low word first
    uint8_t m_buffer[64];
};
