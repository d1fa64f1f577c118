#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {

// Feeds n bytes to a hash of 64-byte blocks: the partial block held in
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

}  // namespace qv
