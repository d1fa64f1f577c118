#pragma once
#include <cstdint>

// SHA-1 message digest (FIPS 180): 64-byte blocks, 20-byte digest.
class Sha1 {
public:
    static constexpr uint32_t kBlockSize = 64;
    static constexpr uint32_t kDigestSize = 20;

    Sha1() = default;  // all fields zero; call reset before hashing
    virtual ~Sha1() = default;

    void reset();
    void update(const void* bytes, uint32_t n);
    void final(uint8_t out[20]);

private:
    uint32_t m_bitsLow = 0;
    uint32_t m_bitsHigh = 0;
    uint32_t m_state[5] = {};
    uint32_t m_buffered = 0;
    uint8_t m_block[64] = {};
};
