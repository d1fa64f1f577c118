/*
 * Checks SHA-1, HMAC-SHA1 and PBKDF2-HMAC-SHA1 against published vectors and, off Windows, against
 * OpenSSL. Whole-message digests go through the Sha1 class by reset, update and final. allCompress
 * also supplies every block kernel the CPU can run, for direct comparison with the portable one.
 * HMAC is driven through its context in the order begin, key, data, end; one test requires key
 * bytes given after data to be refused with -1.
 */
#include "crypto/Sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Hex.h"
#include "base/CpuFeatures.h"
#include "crypto/HmacSha1.h"
#include "crypto/Pbkdf2.h"
#include "crypto/Sha1Kernels.h"

#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#endif

namespace {

// Calls reset before the first update, as every use of Sha1 in this file does.
std::string sha1Hex(const void* p, size_t n) {
    Sha1 h;
    h.reset();
    h.update(p, static_cast<uint32_t>(n));
    uint8_t d[20];
    h.final(d);
    return toHex(d, 20);
}

// Always includes the portable kernel; on x86 the SHA-NI kernel is added only when the CPU reports
// sha, ssse3 and sse41, so the tests never run instructions the CPU lacks.
std::vector<sha1kernels::Compress> allCompress() {
    std::vector<sha1kernels::Compress> k{sha1kernels::compressPortable};
#if defined(__i386__) || defined(__x86_64__)
    if (cpuFeatures().sha && cpuFeatures().ssse3 && cpuFeatures().sse41)
        k.push_back(sha1kernels::compressShaNi);
#endif
    return k;
}

// FIPS 180 examples.
TEST(Sha1, PublishedDigests) {
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha1Hex(c.text.data(), c.text.size()), c.digest);

    // The million a's fed in uneven pieces.
    Sha1 h;
    h.reset();
    std::string a(1000, 'a');
    std::mt19937 rng(1);
    // Pieces of 0 to 199 bytes, zero-length ones included, capped so that exactly a million bytes
    // go in; each fits in the 1000-byte string.
    for (size_t done = 0; done < 1000000;) {
        size_t n = std::min<size_t>(rng() % 200, 1000000 - done);
        h.update(a.data(), static_cast<uint32_t>(n));
        done += n;
    }
    // A null pointer with a nonzero length must add nothing, since the expected digest is that of
    // the million a's alone.
    h.update(nullptr, 5);
    uint8_t d[20];
    h.final(d);
    EXPECT_EQ(toHex(d, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Every kernel on the "abc" block, padded by hand as FIPS 180 shows it.
TEST(Sha1, KernelsCompressTheFips180Block) {
    // "abc" followed by the 0x80 padding byte and zeros; the last byte, 24, is the message length
    // in bits, 3 * 8.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;
    for (sha1kernels::Compress compress : allCompress()) {
        // The SHA-1 initial state; after one block the first and last words must match the start
        // and end of the "abc" digest above.
        uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
        compress(state, block, 1);
        EXPECT_EQ(state[0], 0xA9993E36u);
        EXPECT_EQ(state[4], 0x9CD0D89Du);
    }
}

#ifndef _WIN32
TEST(Sha1, KernelsAgreeWithOpenSsl) {
    // A hundred random 64-byte blocks; the largest case compresses all of them.
    std::vector<uint8_t> data(64 * 100);
    std::mt19937 rng(2);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (size_t blocks : {1u, 2u, 7u, 100u}) {
        uint8_t want[20];
        SHA1(data.data(), blocks * 64, want);  // OpenSSL's padded digest of the same bytes
        EXPECT_EQ(sha1Hex(data.data(), blocks * 64), toHex(want, 20));
        for (sha1kernels::Compress compress : allCompress()) {
            // An arbitrary start state, so each kernel is compared with the portable one as a raw
            // compression step, not only from the initial state.
            uint32_t a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 5};
            compress(a, data.data(), blocks);
            sha1kernels::compressPortable(b, data.data(), blocks);
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
        }
    }
    // Starting 3 bytes in gives input not aligned to the buffer, and lengths 0 to 299 cross
    // several padding boundaries.
    for (size_t n = 0; n < 300; ++n) {
        uint8_t want[20];
        SHA1(data.data() + 3, n, want);
        ASSERT_EQ(sha1Hex(data.data() + 3, n), toHex(want, 20)) << n;
    }
}
#endif

// n truncates the MAC; out holds 20 bytes, so n must not exceed 20.
std::string hmacHex(const std::vector<uint8_t>& key, const std::string& data, uint32_t n = 20) {
    HmacSha1Context ctx;
    hmacSha1Begin(ctx);
    hmacSha1Key(key.data(), static_cast<uint32_t>(key.size()), ctx);
    hmacSha1Data(data.data(), static_cast<uint32_t>(data.size()), ctx);
    uint8_t out[20];
    hmacSha1End(out, n, ctx);
    return toHex(out, n);
}

// RFC 2202 section 3.
TEST(HmacSha1, Rfc2202Vectors) {
    struct Case {
        std::vector<uint8_t> key;
        std::string data;
        const char* mac;
    } cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {{'J', 'e', 'f', 'e'},
         "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::vector<uint8_t>(20, 0x0c), "Test With Truncation",
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::vector<uint8_t>(80, 0xaa),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) EXPECT_EQ(hmacHex(c.key, c.data), c.mac) << c.data;
    // A 10-byte truncation is the first 20 hex digits of the full MAC of the fifth case.
    EXPECT_EQ(hmacHex(std::vector<uint8_t>(20, 0x0c), "Test With Truncation", 10),
              "4c1a03424b55e07fe7f2");
}

// Keys of 64 bytes are used as they are, longer ones through their digest,
// however the key is handed over; key bytes after data are refused.
TEST(HmacSha1, KeyLengthsAndOrder) {
    // 65 bytes, one more than the 64-byte block, so the key must be replaced by its digest.
    std::vector<uint8_t> key(65);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> key64(key.begin(), key.begin() + 64);
    uint8_t digest[20];
    Sha1 h;
    h.reset();
    h.update(key.data(), 65);
    h.final(digest);
    std::vector<uint8_t> hashedKey(digest, digest + 20);
    // A 65-byte key and its 20-byte SHA-1 digest used as the key must give the same MAC.
    EXPECT_EQ(hmacHex(key, "msg"), hmacHex(hashedKey, "msg"));
    // The 64-byte prefix is used as it stands, so its MAC must differ from the 65-byte key's.
    EXPECT_NE(hmacHex(key64, "msg"), hmacHex(key, "msg"));

    HmacSha1Context ctx;
    hmacSha1Begin(ctx);
    // Fed one byte at a time, the key still reaches 65 bytes and must be hashed as in the one-call
    // case; each call returns 0.
    for (uint8_t b : key) EXPECT_EQ(hmacSha1Key(&b, 1, ctx), 0);  // one byte at a time
    hmacSha1Data("msg", 3, ctx);
    // Key bytes after data return -1 and must leave the MAC unchanged, as the comparison below
    // shows.
    EXPECT_EQ(hmacSha1Key("x", 1, ctx), -1);
    uint8_t out[20];
    hmacSha1End(out, 20, ctx);
    EXPECT_EQ(toHex(out, 20), hmacHex(key, "msg"));

    // End without data is the MAC of the empty message.
    hmacSha1Begin(ctx);
    // The same context is reused after hmacSha1Begin, so nothing of the previous MAC may carry
    // over.
    hmacSha1Key("key", 3, ctx);
    hmacSha1End(out, 20, ctx);
    EXPECT_EQ(toHex(out, 20), hmacHex({'k', 'e', 'y'}, ""));
#ifndef _WIN32
    // Both sides of the block-size boundary, 64 and 65 bytes, are checked against OpenSSL's HMAC.
    for (const auto* k : {&key64, &key}) {
        unsigned len = 0;
        uint8_t want[20];
        HMAC(EVP_sha1(), k->data(), int(k->size()), reinterpret_cast<const uint8_t*>("msg"), 3,
             want, &len);
        EXPECT_EQ(hmacHex(*k, "msg"), toHex(want, 20));
    }
#endif
}

// RFC 6070.
TEST(Pbkdf2HmacSha1, Rfc6070Vectors) {
    struct Case {
        std::string password, salt;
        uint32_t iterations, length;
        const char* key;
    } cases[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
         "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    // Each case is derived into a buffer of exactly its length, 16 to 25 bytes here.
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.length);
        pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(c.password.data()),
                       uint32_t(c.password.size()), reinterpret_cast<const uint8_t*>(c.salt.data()),
                       uint32_t(c.salt.size()), c.iterations, out.data(), c.length);
        EXPECT_EQ(toHex(out), c.key) << c.password << " " << c.iterations;
    }
#ifndef _WIN32
    // The 66 bytes of a 256-bit WinZip AES entry.
    const char* pw = "a longer password";
    uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t want[66], got[66];
    // 66 bytes is more than three 20-byte SHA-1 outputs, so the last block is used only in part.
    PKCS5_PBKDF2_HMAC_SHA1(pw, int(std::strlen(pw)), salt, 16, 1000, 66, want);
    pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(pw), uint32_t(std::strlen(pw)), salt, 16, 1000,
                   got, 66);
    EXPECT_EQ(toHex(got, 66), toHex(want, 66));
#endif
}

}  // namespace
