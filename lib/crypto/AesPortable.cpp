// Table-driven AES (FIPS-197): four 256-entry round tables per direction
// computed from the S-box on first use, state held as four big-endian
// column words.
#include <cstring>

#include "crypto/AesKernels.h"

namespace aeskernels {
namespace {

inline uint8_t xtime(uint8_t b) { return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0)); }

uint8_t gfMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

inline uint32_t rotr8(uint32_t v) { return (v >> 8) | (v << 24); }
inline uint32_t load32be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Tables {
    uint8_t sbox[256];
    uint8_t inv[256];
    uint32_t te[4][256];
    uint32_t td[4][256];

    Tables() {
        // S-box: multiplicative inverse in GF(2^8) followed by the affine map.
        for (int x = 0; x < 256; ++x) {
            uint8_t invx = 0;
            for (int y = 1; y < 256 && x; ++y)
                if (gfMul(uint8_t(x), uint8_t(y)) == 1) {
                    invx = uint8_t(y);
                    break;
                }
            uint8_t s = invx;
            for (int k = 1; k <= 4; ++k) s ^= uint8_t((invx << k) | (invx >> (8 - k)));
            s ^= 0x63;
            sbox[x] = s;
            inv[s] = uint8_t(x);
        }
        for (int x = 0; x < 256; ++x) {
            uint8_t s = sbox[x];
            uint32_t e =
                uint32_t(gfMul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | gfMul(s, 3);
            uint8_t i = inv[x];
            uint32_t d = uint32_t(gfMul(i, 14)) << 24 | uint32_t(gfMul(i, 9)) << 16 |
                         uint32_t(gfMul(i, 13)) << 8 | gfMul(i, 11);
            for (int t = 0; t < 4; ++t) {
                te[t][x] = e;
                td[t][x] = d;
                e = rotr8(e);
                d = rotr8(d);
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

void invMixColumn(uint8_t* c) {
    uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
    c[0] = gfMul(a0, 14) ^ gfMul(a1, 11) ^ gfMul(a2, 13) ^ gfMul(a3, 9);
    c[1] = gfMul(a0, 9) ^ gfMul(a1, 14) ^ gfMul(a2, 11) ^ gfMul(a3, 13);
    c[2] = gfMul(a0, 13) ^ gfMul(a1, 9) ^ gfMul(a2, 14) ^ gfMul(a3, 11);
    c[3] = gfMul(a0, 11) ^ gfMul(a1, 13) ^ gfMul(a2, 9) ^ gfMul(a3, 14);
}

void encrypt(const Schedule& ks, const uint8_t in[16], uint8_t out[16]) {
    const Tables& T = tables();
    const uint8_t(*rk)[16] = ks.keys;
    uint32_t s0 = load32be(in) ^ load32be(rk[0]), s1 = load32be(in + 4) ^ load32be(rk[0] + 4);
    uint32_t s2 = load32be(in + 8) ^ load32be(rk[0] + 8),
             s3 = load32be(in + 12) ^ load32be(rk[0] + 12);
    for (int r = 1; r < ks.rounds; ++r) {
        uint32_t t0 = T.te[0][s0 >> 24] ^ T.te[1][(s1 >> 16) & 0xFF] ^ T.te[2][(s2 >> 8) & 0xFF] ^
                      T.te[3][s3 & 0xFF] ^ load32be(rk[r]);
        uint32_t t1 = T.te[0][s1 >> 24] ^ T.te[1][(s2 >> 16) & 0xFF] ^ T.te[2][(s3 >> 8) & 0xFF] ^
                      T.te[3][s0 & 0xFF] ^ load32be(rk[r] + 4);
        uint32_t t2 = T.te[0][s2 >> 24] ^ T.te[1][(s3 >> 16) & 0xFF] ^ T.te[2][(s0 >> 8) & 0xFF] ^
                      T.te[3][s1 & 0xFF] ^ load32be(rk[r] + 8);
        uint32_t t3 = T.te[0][s3 >> 24] ^ T.te[1][(s0 >> 16) & 0xFF] ^ T.te[2][(s1 >> 8) & 0xFF] ^
                      T.te[3][s2 & 0xFF] ^ load32be(rk[r] + 12);
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    const uint8_t* last = rk[ks.rounds];
    const uint32_t st[4] = {s0, s1, s2, s3};
    for (int c = 0; c < 4; ++c) {
        out[4 * c] = T.sbox[st[c] >> 24] ^ last[4 * c];
        out[4 * c + 1] = T.sbox[(st[(c + 1) & 3] >> 16) & 0xFF] ^ last[4 * c + 1];
        out[4 * c + 2] = T.sbox[(st[(c + 2) & 3] >> 8) & 0xFF] ^ last[4 * c + 2];
        out[4 * c + 3] = T.sbox[st[(c + 3) & 3] & 0xFF] ^ last[4 * c + 3];
    }
}

void decrypt(const Schedule& ks, const uint8_t in[16], uint8_t out[16]) {
    const Tables& T = tables();
    const uint8_t(*rk)[16] = ks.keys;
    uint32_t s0 = load32be(in) ^ load32be(rk[0]), s1 = load32be(in + 4) ^ load32be(rk[0] + 4);
    uint32_t s2 = load32be(in + 8) ^ load32be(rk[0] + 8),
             s3 = load32be(in + 12) ^ load32be(rk[0] + 12);
    for (int r = 1; r < ks.rounds; ++r) {
        uint32_t t0 = T.td[0][s0 >> 24] ^ T.td[1][(s3 >> 16) & 0xFF] ^ T.td[2][(s2 >> 8) & 0xFF] ^
                      T.td[3][s1 & 0xFF] ^ load32be(rk[r]);
        uint32_t t1 = T.td[0][s1 >> 24] ^ T.td[1][(s0 >> 16) & 0xFF] ^ T.td[2][(s3 >> 8) & 0xFF] ^
                      T.td[3][s2 & 0xFF] ^ load32be(rk[r] + 4);
        uint32_t t2 = T.td[0][s2 >> 24] ^ T.td[1][(s1 >> 16) & 0xFF] ^ T.td[2][(s0 >> 8) & 0xFF] ^
                      T.td[3][s3 & 0xFF] ^ load32be(rk[r] + 8);
        uint32_t t3 = T.td[0][s3 >> 24] ^ T.td[1][(s2 >> 16) & 0xFF] ^ T.td[2][(s1 >> 8) & 0xFF] ^
                      T.td[3][s0 & 0xFF] ^ load32be(rk[r] + 12);
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    const uint8_t* last = rk[ks.rounds];
    const uint32_t st[4] = {s0, s1, s2, s3};
    for (int c = 0; c < 4; ++c) {
        out[4 * c] = T.inv[st[c] >> 24] ^ last[4 * c];
        out[4 * c + 1] = T.inv[(st[(c + 3) & 3] >> 16) & 0xFF] ^ last[4 * c + 1];
        out[4 * c + 2] = T.inv[(st[(c + 2) & 3] >> 8) & 0xFF] ^ last[4 * c + 2];
        out[4 * c + 3] = T.inv[st[(c + 1) & 3] & 0xFF] ^ last[4 * c + 3];
    }
}

inline void xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 16; ++i) dst[i] = a[i] ^ b[i];
}

void encryptCbc(const Schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks,
                uint8_t iv[16]) {
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        uint8_t x[16];
        xor16(x, in, iv);
        encrypt(ks, x, iv);
        std::memcpy(out, iv, 16);
    }
}

void decryptCbc(const Schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks,
                uint8_t chain[16]) {
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        uint8_t ct[16], pt[16];
        std::memcpy(ct, in, 16);
        decrypt(ks, ct, pt);
        xor16(out, pt, chain);
        std::memcpy(chain, ct, 16);
    }
}

void incrementCounter(uint8_t counter[16]) {
    for (int i = 0; i < 8 && ++counter[i] == 0; ++i) {
    }
}

void ctrXor(const Schedule& ks, uint8_t counter[16], uint8_t* data, size_t blocks) {
    for (size_t b = 0; b < blocks; ++b, data += 16) {
        uint8_t stream[16];
        incrementCounter(counter);
        encrypt(ks, counter, stream);
        xor16(data, data, stream);
    }
}

}  // namespace

void expandKey(const uint8_t* key, int keyBytes, Schedule& enc) {
    const Tables& T = tables();
    const int nk = keyBytes / 4;
    enc.rounds = nk + 6;
    const int words = 4 * (enc.rounds + 1);
    uint8_t* w = &enc.keys[0][0];
    std::memcpy(w, key, keyBytes);
    uint8_t rcon = 1;
    for (int i = nk; i < words; ++i) {
        uint8_t t[4];
        std::memcpy(t, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            uint8_t first = t[0];
            t[0] = T.sbox[t[1]] ^ rcon;
            t[1] = T.sbox[t[2]];
            t[2] = T.sbox[t[3]];
            t[3] = T.sbox[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (uint8_t& b : t) b = T.sbox[b];
        }
        for (int k = 0; k < 4; ++k) w[4 * i + k] = w[4 * (i - nk) + k] ^ t[k];
    }
}

void makeDecryptSchedule(const Schedule& enc, Schedule& dec) {
    dec.rounds = enc.rounds;
    for (int r = 0; r <= enc.rounds; ++r) {
        std::memcpy(dec.keys[r], enc.keys[enc.rounds - r], 16);
        if (r != 0 && r != enc.rounds)
            for (int c = 0; c < 4; ++c) invMixColumn(dec.keys[r] + 4 * c);
    }
}

const Kernels& portableKernels() {
    static const Kernels k{encryptCbc, decryptCbc, ctrXor, encrypt};
    return k;
}

}  // namespace aeskernels
