#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {

// Feeds n bytes to a hash of 64-byte blocks (SHA-1, SHA-256): the partial block held in
// block (buffered bytes of it) is filled and compressed first, then whole
// blocks are compressed straight from the input, and what is left is kept
// in block for the next call or the final padding.
template <typename Compress>
void feedBlocks(uint32_t* state, uint8_t (&block)[64], uint32_t& buffered, const uint8_t* p,
                uint32_t n, Compress compress) {
    if (buffered) {
        const uint32_t take = 64 - buffered < n ? 64 - buffered : n;
        std::memcpy(block + buffered, p, take);
        buffered += take;
        p += take;
        n -= take;
        if (buffered < 64) return;
        compress(state, block, 1);
        buffered = 0;
    }
    if (n >= 64) {
        compress(state, p, static_cast<size_t>(n / 64));
        p += n & ~63u;
        n &= 63;
    }
    if (n) std::memcpy(block, p, n);
    buffered = n;
}

// The final padding of such a hash: 0x80, zeros, and the message length in
// bits (64 bits, big-endian) at the end of the last block.
template <typename Compress>
void padFinalBlock(uint32_t* state, uint8_t (&block)[64], uint32_t& buffered, uint64_t bits,
                   Compress compress) {
    block[buffered++] = 0x80;
    if (buffered > 56) {
        std::memset(block + buffered, 0, 64 - buffered);
        compress(state, block, 1);
        buffered = 0;
    }
    std::memset(block + buffered, 0, 56 - buffered);
    for (int i = 0; i < 8; ++i) block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    compress(state, block, 1);
    buffered = 0;
}

}  // namespace qv
