#pragma once
#include <cstdint>

// SHA-256 message digest (FIPS 180-4): 64-byte blocks, 32-byte digest.
class Sha256 {
public:
    static constexpr uint32_t kBlockSize = 64;
    static constexpr uint32_t kDigestSize = 32;

    Sha256() { reset(); }

    void reset();
    void update(const void* bytes, uint32_t n);
    // Writes the digest; reset before hashing again.
    void final(uint8_t out[32]);

    // The digest of n bytes in one call.
    static void digest(const void* bytes, uint32_t n, uint8_t out[32]);

private:
    uint32_t m_state[8];
    uint64_t m_bytes;  // message length so far
    uint32_t m_buffered;
    uint8_t m_block[64];
};
