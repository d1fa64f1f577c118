#include "crypto/TwofishCore.h"

namespace twofish {
namespace {

inline uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }
inline uint32_t rotr(uint32_t v, int s) { return (v >> s) | (v << (32 - s)); }
inline uint32_t load32le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Multiplication in GF(2^8) modulo the given polynomial.
uint8_t gfMul(uint8_t a, uint8_t b, unsigned poly) {
    unsigned x = a, r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
    }
    return static_cast<uint8_t>(r);
}

constexpr unsigned kMdsPoly = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr unsigned kRsPoly = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1

// The fixed permutations q0 and q1, built from their 4-bit tables.
struct Permutations {
    uint8_t q[2][256];

    Permutations() {
        static const uint8_t t[2][4][16] = {
            {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
             {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
             {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
             {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
            {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
             {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
             {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
             {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};
        auto ror4 = [](unsigned v) { return ((v >> 1) | (v << 3)) & 0xF; };
        for (int n = 0; n < 2; ++n)
            for (unsigned x = 0; x < 256; ++x) {
                unsigned a = x >> 4, b = x & 0xF;
                unsigned a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 0xF;
                unsigned a2 = t[n][0][a1], b2 = t[n][1][b1];
                unsigned a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 0xF;
                unsigned a4 = t[n][2][a3], b4 = t[n][3][b3];
                q[n][x] = static_cast<uint8_t>(16 * b4 + a4);
            }
    }
};

const Permutations& perms() {
    static const Permutations p;
    return p;
}

// Which permutation each byte lane passes through at each stage of h, from
// the first applied (only with four key words) to the last.
const uint8_t kLaneQ[4][5] = {{1, 1, 0, 0, 1}, {0, 1, 1, 0, 0}, {0, 0, 0, 1, 1}, {1, 0, 1, 1, 0}};

// Column `lane` of the MDS matrix.
const uint8_t kMds[4][4] = {{0x01, 0x5B, 0xEF, 0xEF},
                            {0xEF, 0xEF, 0x5B, 0x01},
                            {0x5B, 0xEF, 0x01, 0xEF},
                            {0x5B, 0x01, 0xEF, 0x5B}};

// Byte lane of h(X, L) before the MDS matrix; l holds k key words.
uint8_t hLane(int lane, uint8_t x, const uint32_t* l, int k) {
    const Permutations& p = perms();
    const uint8_t* q = kLaneQ[lane];
    auto keyByte = [&](int word) { return static_cast<uint8_t>(l[word] >> (8 * lane)); };
    uint8_t y = x;
    if (k == 4) y = p.q[q[0]][y] ^ keyByte(3);
    if (k >= 3) y = p.q[q[1]][y] ^ keyByte(2);
    y = p.q[q[2]][y] ^ keyByte(1);
    y = p.q[q[3]][y] ^ keyByte(0);
    return p.q[q[4]][y];
}

uint32_t mdsColumn(int lane, uint8_t y) {
    uint32_t z = 0;
    for (int r = 0; r < 4; ++r) z |= uint32_t(gfMul(kMds[lane][r], y, kMdsPoly)) << (8 * r);
    return z;
}

uint32_t h(uint32_t x, const uint32_t* l, int k) {
    uint32_t z = 0;
    for (int lane = 0; lane < 4; ++lane)
        z ^= mdsColumn(lane, hLane(lane, static_cast<uint8_t>(x >> (8 * lane)), l, k));
    return z;
}

inline uint32_t g(const KeySchedule& ks, uint32_t x) {
    return ks.sbox[0][x & 0xFF] ^ ks.sbox[1][(x >> 8) & 0xFF] ^ ks.sbox[2][(x >> 16) & 0xFF] ^
           ks.sbox[3][x >> 24];
}

}  // namespace

void expandKey(const uint8_t* key, int keyBytes, KeySchedule& ks) {
    static const uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                      {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                      {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                      {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};
    const int k = keyBytes / 8;
    uint32_t even[4], odd[4], s[4];
    for (int i = 0; i < k; ++i) {
        even[i] = load32le(key + 8 * i);
        odd[i] = load32le(key + 8 * i + 4);
        uint32_t word = 0;
        for (int r = 0; r < 4; ++r) {
            uint8_t v = 0;
            for (int j = 0; j < 8; ++j) v ^= gfMul(kRs[r][j], key[8 * i + j], kRsPoly);
            word |= uint32_t(v) << (8 * r);
        }
        s[k - 1 - i] = word;  // the S-box key words in reverse order
    }
    const uint32_t rho = 0x01010101u;
    for (uint32_t i = 0; i < 20; ++i) {
        uint32_t a = h(2 * i * rho, even, k);
        uint32_t b = rotl(h((2 * i + 1) * rho, odd, k), 8);
        ks.k[2 * i] = a + b;
        ks.k[2 * i + 1] = rotl(a + 2 * b, 9);
    }
    for (int lane = 0; lane < 4; ++lane)
        for (int x = 0; x < 256; ++x)
            ks.sbox[lane][x] = mdsColumn(lane, hLane(lane, static_cast<uint8_t>(x), s, k));
}

void encryptBlock(const KeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    uint32_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = load32le(in + 4 * i) ^ ks.k[i];
    for (int round = 0; round < 16; ++round) {
        uint32_t t0 = g(ks, r[0]), t1 = g(ks, rotl(r[1], 8));
        uint32_t f0 = t0 + t1 + ks.k[2 * round + 8], f1 = t0 + 2 * t1 + ks.k[2 * round + 9];
        uint32_t n2 = rotr(r[2] ^ f0, 1), n3 = rotl(r[3], 1) ^ f1;
        r[2] = r[0];
        r[3] = r[1];
        r[0] = n2;
        r[1] = n3;
    }
    for (int i = 0; i < 4; ++i) store32le(out + 4 * i, r[(i + 2) & 3] ^ ks.k[i + 4]);
}

void decryptBlock(const KeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    uint32_t r[4];
    for (int i = 0; i < 4; ++i) r[(i + 2) & 3] = load32le(in + 4 * i) ^ ks.k[i + 4];
    for (int round = 15; round >= 0; --round) {
        uint32_t t0 = g(ks, r[2]), t1 = g(ks, rotl(r[3], 8));
        uint32_t f0 = t0 + t1 + ks.k[2 * round + 8], f1 = t0 + 2 * t1 + ks.k[2 * round + 9];
        uint32_t p2 = rotl(r[0], 1) ^ f0, p3 = rotr(r[1] ^ f1, 1);
        r[0] = r[2];
        r[1] = r[3];
        r[2] = p2;
        r[3] = p3;
    }
    for (int i = 0; i < 4; ++i) store32le(out + 4 * i, r[i] ^ ks.k[i]);
}

}  // namespace twofish
