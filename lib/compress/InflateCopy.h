#pragma once
#include <cstdint>
#include <cstring>

// Word-wide moves shared by the inflater's decoding loops. A copy may
// write up to 64 bytes from its start, or 31 past its end when longer;
// the loops leave that much room after their output, and 8 readable bytes
// after their input.
namespace inflate_copy {

// The bit buffer is filled least significant byte first: the processors
// the library is built for are little-endian.
inline uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Copies len (at least 3) bytes forward from dist bytes back; overlapping
// copies repeat the last dist bytes as deflate requires. Closer than 16
// bytes back, the pattern is loaded once and stored again every period (or
// whole number of periods of at least 5 bytes): reading back bytes just
// written would wait for each store. Words loaded past the pattern hold
// whatever follows; the next store overwrites them.
inline void copyMatch(unsigned char* dst, uint32_t len, uint32_t dist) {
    const unsigned char* src = dst - dist;
    unsigned char* const end = dst + len;
    if (dist >= 16) {
        // Nearly all matches are at most 64 bytes long: four words without
        // a branch, which a loop test after 32 bytes would mispredict for
        // many of them. Each load reads bytes already in place (closer
        // than 64 back, partly those a store before it just wrote).
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
        std::memcpy(dst + 32, src + 32, 16);
        std::memcpy(dst + 48, src + 48, 16);
        for (dst += 64, src += 64; dst < end; dst += 32, src += 32) {
            std::memcpy(dst, src, 16);
            std::memcpy(dst + 16, src + 16, 16);
        }
    } else if (dist >= 8) {
        unsigned char pattern[16];
        std::memcpy(pattern, src, 16);
        do {
            std::memcpy(dst, pattern, 16);
            dst += dist;
        } while (dst < end);
    } else if (dist == 1) {
        const uint64_t v = src[0] * 0x0101010101010101ull;
        do {
            std::memcpy(dst, &v, 8);
            std::memcpy(dst + 8, &v, 8);
            std::memcpy(dst + 16, &v, 8);
            std::memcpy(dst + 24, &v, 8);
            dst += 32;
        } while (dst < end);
    } else {
        // The period is built in a register from one load of the bytes
        // before dst (those after it are masked off), and stored every
        // whole number of periods that fits in a word.
        static const uint8_t kStride[8] = {0, 0, 8, 6, 8, 5, 6, 7};
        uint64_t word = load64(src) & ((1ull << (8 * dist)) - 1);
        word |= word << (8 * dist);
        if (dist < 4) word |= word << (16 * dist);
        std::memcpy(dst, &word, 8);
        const uint32_t stride = kStride[dist];
        for (dst += stride; dst < end; dst += 2 * stride) {
            std::memcpy(dst, &word, 8);
            std::memcpy(dst + stride, &word, 8);
        }
    }
}

}  // namespace inflate_copy
