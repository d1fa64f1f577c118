#pragma once
#include <cstdint>
#include <cstring>

// Word-wide moves shared by the inflater's decoding loops. A copy may
// write up to 32 bytes from its start, or 15 past its end when longer;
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
// copies repeat the last dist bytes as deflate requires. Below 8, the
// first period bytes go one by one, where period is the smallest multiple
// of dist of at least 8; from there each 8-byte word repeats the one a
// period back, which is already written.
inline void copyMatch(unsigned char* dst, uint32_t len, uint32_t dist) {
    const unsigned char* src = dst - dist;
    unsigned char* const end = dst + len;
    if (dist >= 16) {
        // Most matches are short: two words without a loop.
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
        for (dst += 32, src += 32; dst < end; dst += 16, src += 16) std::memcpy(dst, src, 16);
    } else if (dist >= 8) {
        do {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        } while (dst < end);
    } else if (dist == 1) {
        const uint64_t v = src[0] * 0x0101010101010101ull;
        do {
            std::memcpy(dst, &v, 8);
            dst += 8;
        } while (dst < end);
    } else {
        static const uint8_t kPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        const uint32_t period = kPeriod[dist];
        for (uint32_t k = 0; k < period; k++) dst[k] = src[k];
        for (dst += period; dst < end; dst += 8) std::memcpy(dst, dst - period, 8);
    }
}

}  // namespace inflate_copy
