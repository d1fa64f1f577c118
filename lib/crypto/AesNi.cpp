// AES with the processor's AES instructions. CBC decryption and counter
// mode run eight independent blocks through the rounds together so that
// the instruction latencies overlap; CBC encryption is sequential by nature.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "crypto/AesKernels.h"

namespace aeskernels {
namespace {

#define QV_AESNI_TARGET __attribute__((target("aes,sse4.1")))

struct RoundKeys {
    __m128i k[15];
    int rounds;
};

QV_AESNI_TARGET inline RoundKeys load(const Schedule& ks) {
    RoundKeys r;
    r.rounds = ks.rounds;
    for (int i = 0; i <= ks.rounds; ++i)
        r.k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(ks.keys[i]));
    return r;
}

QV_AESNI_TARGET inline __m128i encrypt1(const RoundKeys& rk, __m128i b) {
    b = _mm_xor_si128(b, rk.k[0]);
    for (int r = 1; r < rk.rounds; ++r) b = _mm_aesenc_si128(b, rk.k[r]);
    return _mm_aesenclast_si128(b, rk.k[rk.rounds]);
}

QV_AESNI_TARGET inline __m128i decrypt1(const RoundKeys& rk, __m128i b) {
    b = _mm_xor_si128(b, rk.k[0]);
    for (int r = 1; r < rk.rounds; ++r) b = _mm_aesdec_si128(b, rk.k[r]);
    return _mm_aesdeclast_si128(b, rk.k[rk.rounds]);
}

QV_AESNI_TARGET inline __m128i loadu(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
QV_AESNI_TARGET inline void storeu(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

QV_AESNI_TARGET void encryptBlock(const Schedule& ks, const uint8_t in[16], uint8_t out[16]) {
    storeu(out, encrypt1(load(ks), loadu(in)));
}

QV_AESNI_TARGET void encryptCbc(const Schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks,
                                uint8_t iv[16]) {
    const RoundKeys rk = load(ks);
    __m128i c = loadu(iv);
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        c = encrypt1(rk, _mm_xor_si128(loadu(in), c));
        storeu(out, c);
    }
    storeu(iv, c);
}

QV_AESNI_TARGET void decryptCbc(const Schedule& ks, const uint8_t* in, uint8_t* out, size_t blocks,
                                uint8_t chain[16]) {
    const RoundKeys rk = load(ks);
    __m128i prev = loadu(chain);
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
        __m128i c[8], x[8];
        for (int i = 0; i < 8; ++i) {
            c[i] = loadu(in + 16 * i);
            x[i] = _mm_xor_si128(c[i], rk.k[0]);
        }
        for (int r = 1; r < rk.rounds; ++r)
            for (int i = 0; i < 8; ++i) x[i] = _mm_aesdec_si128(x[i], rk.k[r]);
        for (int i = 0; i < 8; ++i) x[i] = _mm_aesdeclast_si128(x[i], rk.k[rk.rounds]);
        storeu(out, _mm_xor_si128(x[0], prev));
        for (int i = 1; i < 8; ++i) storeu(out + 16 * i, _mm_xor_si128(x[i], c[i - 1]));
        prev = c[7];
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        __m128i c = loadu(in);
        storeu(out, _mm_xor_si128(decrypt1(rk, c), prev));
        prev = c;
    }
    storeu(chain, prev);
}

// The counter's first 8 bytes are the low 64-bit lane, so a 64-bit lane
// addition increments them as a little-endian integer and never carries
// into bytes 8 to 15.
QV_AESNI_TARGET void ctrXor(const Schedule& ks, uint8_t counter[16], uint8_t* data, size_t blocks) {
    const RoundKeys rk = load(ks);
    __m128i ctr = loadu(counter);
    const __m128i one = _mm_set_epi64x(0, 1);
    for (; blocks >= 8; blocks -= 8, data += 128) {
        __m128i x[8];
        for (int i = 0; i < 8; ++i) {
            ctr = _mm_add_epi64(ctr, one);
            x[i] = _mm_xor_si128(ctr, rk.k[0]);
        }
        for (int r = 1; r < rk.rounds; ++r)
            for (int i = 0; i < 8; ++i) x[i] = _mm_aesenc_si128(x[i], rk.k[r]);
        for (int i = 0; i < 8; ++i) {
            x[i] = _mm_aesenclast_si128(x[i], rk.k[rk.rounds]);
            storeu(data + 16 * i, _mm_xor_si128(x[i], loadu(data + 16 * i)));
        }
    }
    for (; blocks; --blocks, data += 16) {
        ctr = _mm_add_epi64(ctr, one);
        storeu(data, _mm_xor_si128(encrypt1(rk, ctr), loadu(data)));
    }
    storeu(counter, ctr);
}

}  // namespace

const Kernels& aesniKernels() {
    static const Kernels k{encryptCbc, decryptCbc, ctrXor, encryptBlock};
    return k;
}

}  // namespace aeskernels

#endif
