// SHA-1 with the processor's SHA extensions: four rounds per instruction,
// the message schedule computed four words at a time beside them.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "crypto/Sha1Kernels.h"

namespace sha1kernels {

#define QV_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// Rounds 4j to 4j+3 with the round function f. m[j & 3] holds message
// words 4j-16 .. 4j-13 on entry and 4j .. 4j+3 afterwards (from j = 4 on).
#define QV_SHA1_ROUNDS(j, f)                                                                 \
    if ((j) >= 4)                                                                            \
        m[(j)&3] = _mm_sha1msg2_epu32(                                                       \
            _mm_xor_si128(_mm_sha1msg1_epu32(m[(j)&3], m[((j) + 1) & 3]), m[((j) + 2) & 3]), \
            m[((j) + 3) & 3]);                                                               \
    e = _mm_sha1nexte_epu32(prev, m[(j)&3]);                                                 \
    prev = abcd;                                                                             \
    abcd = _mm_sha1rnds4_epu32(abcd, e, f)

QV_SHA_TARGET void compressShaNi(uint32_t state[5], const uint8_t* blocks, size_t count) {
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; count; --count, blocks += 64) {
        const __m128i abcdSave = abcd, eSave = e0;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);

        __m128i e = _mm_add_epi32(e0, m[0]);
        __m128i prev = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
        QV_SHA1_ROUNDS(1, 0);
        QV_SHA1_ROUNDS(2, 0);
        QV_SHA1_ROUNDS(3, 0);
        QV_SHA1_ROUNDS(4, 0);
        QV_SHA1_ROUNDS(5, 1);
        QV_SHA1_ROUNDS(6, 1);
        QV_SHA1_ROUNDS(7, 1);
        QV_SHA1_ROUNDS(8, 1);
        QV_SHA1_ROUNDS(9, 1);
        QV_SHA1_ROUNDS(10, 2);
        QV_SHA1_ROUNDS(11, 2);
        QV_SHA1_ROUNDS(12, 2);
        QV_SHA1_ROUNDS(13, 2);
        QV_SHA1_ROUNDS(14, 2);
        QV_SHA1_ROUNDS(15, 3);
        QV_SHA1_ROUNDS(16, 3);
        QV_SHA1_ROUNDS(17, 3);
        QV_SHA1_ROUNDS(18, 3);
        QV_SHA1_ROUNDS(19, 3);

        e0 = _mm_sha1nexte_epu32(prev, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef QV_SHA1_ROUNDS

}  // namespace sha1kernels

#endif
