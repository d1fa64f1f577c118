// CRC-32 by carry-less multiplication: 64-byte blocks are folded four lanes
// at a time, the lanes are folded into one, and the last 16 bytes of state
// are finished with the byte table. The fold constants are x^n mod P for the
// folding distances, bit-reflected.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "crypto/Crc32Kernels.h"

namespace crc32kernels {
namespace {

#define QV_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

QV_CLMUL_TARGET inline __m128i fold(__m128i acc, __m128i next, __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

}  // namespace

QV_CLMUL_TARGET uint32_t updateClmul(uint32_t reg, const uint8_t* p, size_t n) {
    if (n < 64) return updatePortable(reg, p, n);

    const __m128i k512 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);  // x^480, x^544
    const __m128i k128 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);  // x^96, x^160

    __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x0 = _mm_xor_si128(x0, _mm_cvtsi32_si128(static_cast<int>(reg)));
    p += 64;
    n -= 64;

    for (; n >= 64; n -= 64, p += 64) {
        x0 = fold(x0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k512);
        x1 = fold(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), k512);
        x2 = fold(x2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), k512);
        x3 = fold(x3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), k512);
    }

    __m128i x = fold(x0, x1, k128);
    x = fold(x, x2, k128);
    x = fold(x, x3, k128);
    for (; n >= 16; n -= 16, p += 16)
        x = fold(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k128);

    // The folded state is congruent to everything read so far: its CRC from
    // a zero register continues the computation exactly.
    alignas(16) uint8_t state[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(state), x);
    reg = updatePortable(0, state, 16);
    return updatePortable(reg, p, n);
}

}  // namespace crc32kernels

#endif
