#include "crypto/Md5.h"

#include <cstring>

#include "base/DataBuffer.h"
#include "text/StringBuffer.h"

namespace {

inline uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

inline uint32_t load32le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The round functions in forms that keep the dependency chains short:
// G's two terms never overlap, so they can be added one after the other.
#define MD5_F(a, b, c, d, x, s, t)    \
    a += x + t + (d ^ (b & (c ^ d))); \
    a = rotl(a, s) + b
#define MD5_G(a, b, c, d, x, s, t) \
    a += x + t + (c & ~d);         \
    a += b & d;                    \
    a = rotl(a, s) + b
#define MD5_H(a, b, c, d, x, s, t) \
    a += x + t + (b ^ c ^ d);      \
    a = rotl(a, s) + b
#define MD5_I(a, b, c, d, x, s, t) \
    a += x + t + (c ^ (b | ~d));   \
    a = rotl(a, s) + b

}  // namespace

void Md5::reset() {
    m_state[0] = 0x67452301u;
    m_state[1] = 0xefcdab89u;
    m_state[2] = 0x98badcfeu;
    m_state[3] = 0x10325476u;
    m_count[0] = m_count[1] = 0;
}

void Md5::transform(const uint8_t* blocks, uint32_t count) {
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (; count; --count, blocks += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = load32le(blocks + 4 * i);
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        MD5_F(a, b, c, d, x[0], 7, 0xd76aa478u);
        MD5_F(d, a, b, c, x[1], 12, 0xe8c7b756u);
        MD5_F(c, d, a, b, x[2], 17, 0x242070dbu);
        MD5_F(b, c, d, a, x[3], 22, 0xc1bdceeeu);
        MD5_F(a, b, c, d, x[4], 7, 0xf57c0fafu);
        MD5_F(d, a, b, c, x[5], 12, 0x4787c62au);
        MD5_F(c, d, a, b, x[6], 17, 0xa8304613u);
        MD5_F(b, c, d, a, x[7], 22, 0xfd469501u);
        MD5_F(a, b, c, d, x[8], 7, 0x698098d8u);
        MD5_F(d, a, b, c, x[9], 12, 0x8b44f7afu);
        MD5_F(c, d, a, b, x[10], 17, 0xffff5bb1u);
        MD5_F(b, c, d, a, x[11], 22, 0x895cd7beu);
        MD5_F(a, b, c, d, x[12], 7, 0x6b901122u);
        MD5_F(d, a, b, c, x[13], 12, 0xfd987193u);
        MD5_F(c, d, a, b, x[14], 17, 0xa679438eu);
        MD5_F(b, c, d, a, x[15], 22, 0x49b40821u);

        MD5_G(a, b, c, d, x[1], 5, 0xf61e2562u);
        MD5_G(d, a, b, c, x[6], 9, 0xc040b340u);
        MD5_G(c, d, a, b, x[11], 14, 0x265e5a51u);
        MD5_G(b, c, d, a, x[0], 20, 0xe9b6c7aau);
        MD5_G(a, b, c, d, x[5], 5, 0xd62f105du);
        MD5_G(d, a, b, c, x[10], 9, 0x02441453u);
        MD5_G(c, d, a, b, x[15], 14, 0xd8a1e681u);
        MD5_G(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
        MD5_G(a, b, c, d, x[9], 5, 0x21e1cde6u);
        MD5_G(d, a, b, c, x[14], 9, 0xc33707d6u);
        MD5_G(c, d, a, b, x[3], 14, 0xf4d50d87u);
        MD5_G(b, c, d, a, x[8], 20, 0x455a14edu);
        MD5_G(a, b, c, d, x[13], 5, 0xa9e3e905u);
        MD5_G(d, a, b, c, x[2], 9, 0xfcefa3f8u);
        MD5_G(c, d, a, b, x[7], 14, 0x676f02d9u);
        MD5_G(b, c, d, a, x[12], 20, 0x8d2a4c8au);

        MD5_H(a, b, c, d, x[5], 4, 0xfffa3942u);
        MD5_H(d, a, b, c, x[8], 11, 0x8771f681u);
        MD5_H(c, d, a, b, x[11], 16, 0x6d9d6122u);
        MD5_H(b, c, d, a, x[14], 23, 0xfde5380cu);
        MD5_H(a, b, c, d, x[1], 4, 0xa4beea44u);
        MD5_H(d, a, b, c, x[4], 11, 0x4bdecfa9u);
        MD5_H(c, d, a, b, x[7], 16, 0xf6bb4b60u);
        MD5_H(b, c, d, a, x[10], 23, 0xbebfbc70u);
        MD5_H(a, b, c, d, x[13], 4, 0x289b7ec6u);
        MD5_H(d, a, b, c, x[0], 11, 0xeaa127fau);
        MD5_H(c, d, a, b, x[3], 16, 0xd4ef3085u);
        MD5_H(b, c, d, a, x[6], 23, 0x04881d05u);
        MD5_H(a, b, c, d, x[9], 4, 0xd9d4d039u);
        MD5_H(d, a, b, c, x[12], 11, 0xe6db99e5u);
        MD5_H(c, d, a, b, x[15], 16, 0x1fa27cf8u);
        MD5_H(b, c, d, a, x[2], 23, 0xc4ac5665u);

        MD5_I(a, b, c, d, x[0], 6, 0xf4292244u);
        MD5_I(d, a, b, c, x[7], 10, 0x432aff97u);
        MD5_I(c, d, a, b, x[14], 15, 0xab9423a7u);
        MD5_I(b, c, d, a, x[5], 21, 0xfc93a039u);
        MD5_I(a, b, c, d, x[12], 6, 0x655b59c3u);
        MD5_I(d, a, b, c, x[3], 10, 0x8f0ccc92u);
        MD5_I(c, d, a, b, x[10], 15, 0xffeff47du);
        MD5_I(b, c, d, a, x[1], 21, 0x85845dd1u);
        MD5_I(a, b, c, d, x[8], 6, 0x6fa87e4fu);
        MD5_I(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
        MD5_I(c, d, a, b, x[6], 15, 0xa3014314u);
        MD5_I(b, c, d, a, x[13], 21, 0x4e0811a1u);
        MD5_I(a, b, c, d, x[4], 6, 0xf7537e82u);
        MD5_I(d, a, b, c, x[11], 10, 0xbd3af235u);
        MD5_I(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
        MD5_I(b, c, d, a, x[9], 21, 0xeb86d391u);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    m_state[0] = a;
    m_state[1] = b;
    m_state[2] = c;
    m_state[3] = d;
}

void Md5::update(const void* bytes, uint32_t n) {
    if (!bytes || n == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t used = (m_count[0] >> 3) & 63;
    uint32_t low = m_count[0] + (n << 3);
    if (low < m_count[0]) ++m_count[1];
    m_count[0] = low;
    m_count[1] += n >> 29;

    if (used) {
        uint32_t take = 64 - used;
        if (n < take) {
            std::memcpy(m_buffer + used, p, n);
            return;
        }
        std::memcpy(m_buffer + used, p, take);
        transform(m_buffer, 1);
        p += take;
        n -= take;
    }
    if (n >= 64) {
        transform(p, n / 64);
        p += n & ~63u;
        n &= 63;
    }
    if (n) std::memcpy(m_buffer, p, n);
}

void Md5::final(uint8_t out[16]) {
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<uint8_t>(m_count[0] >> (8 * i));
        bits[4 + i] = static_cast<uint8_t>(m_count[1] >> (8 * i));
    }
    static const uint8_t kPadding[64] = {0x80};
    uint32_t used = (m_count[0] >> 3) & 63;
    update(kPadding, used < 56 ? 56 - used : 120 - used);
    update(bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(m_state[i] >> (8 * k));
}

void Md5::digestString(const StringBuffer& text, uint8_t out[16]) {
    reset();
    update(text.getString(), static_cast<uint32_t>(text.getSize()));
    final(out);
}

void Md5::digestData(const DataBuffer& bytes, uint8_t out[16]) {
    reset();
    update(bytes.getData(), bytes.getSize());
    final(out);
}
