// SHA-256 with the processor's SHA extensions: two rounds per instruction,
// the message schedule computed four words at a time beside them. The
// instructions keep the working variables as two registers, A B E F and
// C D G H (A in the top lane).
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "crypto/Sha256Kernels.h"

namespace sha256kernels {

#define QV_SHA_TARGET __attribute__((target("sha,ssse3")))

// Rounds 4j to 4j+3. m[j & 3] holds message words 4j-16 .. 4j-13 on entry
// and 4j .. 4j+3 afterwards (from j = 4 on). One instruction (two rounds)
// leaves the new A B E F in the register that held C D G H, and the new
// C D G H is the old A B E F: the second, with the two registers' roles
// exchanged, puts each state back in its own register.
#define QV_SHA256_ROUNDS(j)                                                        \
    if ((j) >= 4)                                                                  \
        m[(j)&3] = _mm_sha256msg2_epu32(                                           \
            _mm_add_epi32(_mm_sha256msg1_epu32(m[(j)&3], m[((j) + 1) & 3]),        \
                          _mm_alignr_epi8(m[((j) + 3) & 3], m[((j) + 2) & 3], 4)), \
            m[((j) + 3) & 3]);                                                     \
    wk = _mm_add_epi32(m[(j)&3], _mm_loadu_si128(k + (j)));                        \
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);                                  \
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E))

QV_SHA_TARGET void compressShaNi(uint32_t state[8], const uint8_t* blocks, size_t count) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i* const k = reinterpret_cast<const __m128i*>(kRoundConstants);
    const __m128i dcba =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    const __m128i hgfe =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_unpackhi_epi64(hgfe, dcba);
    __m128i cdgh = _mm_unpacklo_epi64(hgfe, dcba);

    for (; count; --count, blocks += 64) {
        const __m128i abefSave = abef, cdghSave = cdgh;
        __m128i m[4], wk;
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);

        QV_SHA256_ROUNDS(0);
        QV_SHA256_ROUNDS(1);
        QV_SHA256_ROUNDS(2);
        QV_SHA256_ROUNDS(3);
        QV_SHA256_ROUNDS(4);
        QV_SHA256_ROUNDS(5);
        QV_SHA256_ROUNDS(6);
        QV_SHA256_ROUNDS(7);
        QV_SHA256_ROUNDS(8);
        QV_SHA256_ROUNDS(9);
        QV_SHA256_ROUNDS(10);
        QV_SHA256_ROUNDS(11);
        QV_SHA256_ROUNDS(12);
        QV_SHA256_ROUNDS(13);
        QV_SHA256_ROUNDS(14);
        QV_SHA256_ROUNDS(15);

        abef = _mm_add_epi32(abef, abefSave);
        cdgh = _mm_add_epi32(cdgh, cdghSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                     _mm_shuffle_epi32(_mm_unpackhi_epi64(cdgh, abef), 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4),
                     _mm_shuffle_epi32(_mm_unpacklo_epi64(cdgh, abef), 0x1B));
}

#undef QV_SHA256_ROUNDS

}  // namespace sha256kernels

#endif
