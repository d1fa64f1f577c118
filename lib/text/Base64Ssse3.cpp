// Base64 with SSSE3: 12 bytes become 16 characters by shuffling each group
// of three bytes into a 32-bit lane, isolating the four 6-bit fields with
// multiplies, and turning the values into characters with a 16-entry offset
// table; decoding classifies the characters by range, adds per-range offsets
// and packs the fields with multiply-adds.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "text/Base64Kernels.h"

namespace base64kernels {
namespace {

#define QV_SSSE3_TARGET __attribute__((target("ssse3")))

QV_SSSE3_TARGET inline __m128i encode12(const uint8_t* in) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Each lane: b1 b0 b2 b1, so that the low 16 bits hold b0:b1 and the
    // high 16 bits b1:b2.
    v = _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // Fields 1 and 3 moved to bytes 0 and 2, fields 2 and 4 to bytes 1 and 3.
    __m128i first =
        _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
    __m128i second =
        _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
    __m128i indices = _mm_or_si128(first, second);
    // Offset table index: 0 for 26..51, 13 for 0..25, 1..10 for 52..61,
    // 11 for 62, 12 for 63.
    __m128i which = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    which = _mm_or_si128(which, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i offsets =
        _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, which), indices);
}

QV_SSSE3_TARGET inline __m128i inRange(__m128i c, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(hi + 1)), c));
}

}  // namespace

QV_SSSE3_TARGET void encodeBlockSsse3(const uint8_t* in, char* out) {
    for (int k = 0; k < 16; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), encode12(in + 12 * k));
}

QV_SSSE3_TARGET size_t decodeRunSsse3(const uint8_t* in, size_t n, uint8_t* out) {
    size_t consumed = 0;
    for (; n - consumed >= 16; consumed += 16, out += 12) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + consumed));
        // Bytes of 0x80 and above are negative here and fall in no range.
        __m128i upper = inRange(c, 'A', 'Z');
        __m128i lower = inRange(c, 'a', 'z');
        __m128i digit = inRange(c, '0', '9');
        __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
        __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
        __m128i valid = _mm_or_si128(_mm_or_si128(upper, lower),
                                     _mm_or_si128(_mm_or_si128(digit, plus), slash));
        if (_mm_movemask_epi8(valid) != 0xFFFF) break;
        __m128i shift =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(upper, _mm_set1_epi8(-65)),
                                      _mm_and_si128(lower, _mm_set1_epi8(-71))),
                         _mm_or_si128(_mm_and_si128(digit, _mm_set1_epi8(4)),
                                      _mm_or_si128(_mm_and_si128(plus, _mm_set1_epi8(19)),
                                                   _mm_and_si128(slash, _mm_set1_epi8(16)))));
        __m128i values = _mm_add_epi8(c, shift);
        // v0 v1 v2 v3 -> (v0 << 6 | v1), (v2 << 6 | v3) -> 24 bits per lane.
        __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        __m128i lanes = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        __m128i bytes = _mm_shuffle_epi8(
            lanes, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    }
    return consumed;
}

}  // namespace base64kernels

#endif
