/*
 * Checks the AES kernels and the Aes object against published FIPS-197 and SP 800-38A vectors and
 * against OpenSSL, on every kernel this CPU offers, then the payload and password key rules built
 * from AES and MD5. allKernels always holds the portable kernels and adds the AES-NI ones only
 * when the CPU reports AES-NI and SSE4.1. The Aes object is given a key length, a key and a mode
 * and is then prepared for one direction. The tests check the status codes and log text when that
 * order is broken, and how CBC, counter mode and the padded buffer calls treat partial blocks,
 * empty input and failed allocation.
 */
#include "crypto/Aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "AllocFailure.h"
#include "BufferBytes.h"
#include "Hex.h"
#include "base/CpuFeatures.h"
#include "crypto/AesKernels.h"
#include "crypto/Md5.h"
#include "crypto/PasswordKey.h"
#include "crypto/PayloadCipher.h"
#include "log/Logger.h"
#include "text/StringBuffer.h"

#ifndef _WIN32
#include <openssl/evp.h>
#endif

namespace {

// The portable kernels always; the AES-NI ones only on x86 and only when the CPU reports both
// features, so the tests run on any CPU.
std::vector<const aeskernels::Kernels*> allKernels() {
    std::vector<const aeskernels::Kernels*> k{&aeskernels::portableKernels()};
#if defined(__i386__) || defined(__x86_64__)
    if (cpuFeatures().aesni && cpuFeatures().sse41) k.push_back(&aeskernels::aesniKernels());
#endif
    return k;
}

// The same seed always gives the same bytes.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Replaces the buffer's contents and returns it, so it can be passed inline.
DataBuffer& fill(DataBuffer& b, const std::vector<uint8_t>& v) {
    b.clear();
    b.append(v.data(), static_cast<uint32_t>(v.size()));
    return b;
}

// FIPS-197 appendix C: the example vectors for the three key lengths.
struct BlockVector {
    const char* key;
    const char* plain;
    const char* cipher;
};
const BlockVector kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    // FIPS-197 appendix B
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
};

TEST(Aes, Fips197VectorsInBothDirectionsOnEveryKernel) {
    for (const aeskernels::Kernels* k : allKernels()) {
        for (const BlockVector& v : kFips197) {
            std::vector<uint8_t> key = fromHex(v.key), plain = fromHex(v.plain);
            aeskernels::Schedule enc, dec;
            // The key's byte count, 16, 24 or 32, picks the key length.
            aeskernels::expandKey(key.data(), static_cast<int>(key.size()), enc);
            // The decryption schedule is derived from the encryption one.
            aeskernels::makeDecryptSchedule(enc, dec);
            // With a zero IV, one block of CBC is plain AES, so encryptCbc must give the same
            // block as encryptBlock.
            uint8_t out[16], back[16], iv[16] = {}, chain[16] = {};
            k->encryptBlock(enc, plain.data(), out);
            EXPECT_EQ(toHex(out, 16), v.cipher) << v.key;
            k->encryptCbc(enc, plain.data(), out, 1, iv);
            EXPECT_EQ(toHex(out, 16), v.cipher);
            k->decryptCbc(dec, out, back, 1, chain);
            EXPECT_EQ(toHex(back, 16), v.plain);
        }
    }
}

TEST(Aes, KeyExpansionMatchesFips197AppendixA) {
    std::vector<uint8_t> key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    aeskernels::Schedule s;
    aeskernels::expandKey(key.data(), 16, s);
    // A 128-bit key takes 10 rounds; keys[i] is round key i.
    EXPECT_EQ(s.rounds, 10);
    EXPECT_EQ(toHex(s.keys[1], 16), "a0fafe1788542cb123a339392a6c7605");
    EXPECT_EQ(toHex(s.keys[10], 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
    std::vector<uint8_t> key256 =
        fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    aeskernels::expandKey(key256.data(), 32, s);
    // A 256-bit key takes 14 rounds.
    EXPECT_EQ(s.rounds, 14);
    EXPECT_EQ(toHex(s.keys[14], 16), "fe4890d1e6188d0b046df344706c631e");
}

// SP 800-38A F.2.1/F.2.2: CBC-AES128 over four blocks, through the object.
TEST(Aes, CbcMatchesSp80038aAndTheIvNeverAdvances) {
    const std::string plain =
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    const std::string cipher =
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    Aes aes;
    EXPECT_EQ(aes.setKeyLength(128), 128);
    aes.setModeCbc();
    DataBuffer key, iv, in;
    aes.setKeyFromBuffer(fill(key, fromHex("2b7e151628aed2a6abf7158809cf4f3c")));
    aes.setIv(fill(iv, fromHex("000102030405060708090a0b0c0d0e0f")));
    ASSERT_TRUE(aes.prepare(Aes::kModeCbc, Aes::kEncrypt));
    std::vector<uint8_t> p = fromHex(plain), c(64);
    // Lengths are in bits: 512 bits are 64 bytes, the four blocks.
    EXPECT_EQ(aes.encryptCbc(p.data(), 512, c.data()), 512);
    EXPECT_EQ(toHex(c), cipher);
    std::vector<uint8_t> again(64);
    // 612 bits is four blocks and a partial one; only 512 are done, and the equal ciphertext shows
    // the first call left the IV as it was.
    EXPECT_EQ(aes.encryptCbc(p.data(), 512 + 100, again.data()), 512);  // partial block ignored
    EXPECT_EQ(again, c);

    ASSERT_TRUE(aes.prepare(Aes::kModeCbc, Aes::kDecrypt));
    uint32_t n = 0;
    std::vector<uint8_t> back(64);
    // n receives the bytes written, 64.
    ASSERT_TRUE(aes.decryptCbc(c.data(), 512, back.data(), n, nullptr));
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(toHex(back), plain);
    // A second decryption from the same state gives the same plaintext.
    ASSERT_TRUE(aes.decryptCbc(c.data(), 512, back.data(), n, nullptr));
    EXPECT_EQ(toHex(back), plain);

    // Chained: two pieces continue where the first ended.
    uint8_t chain[16];
    std::memcpy(chain, fromHex("000102030405060708090a0b0c0d0e0f").data(), 16);
    // 256 bits is two blocks; chain ends as the second ciphertext block, hex characters 32 to 63
    // of cipher.
    ASSERT_TRUE(aes.decryptCbcChained(c.data(), 256, back.data(), n, chain, false, nullptr));
    EXPECT_EQ(toHex(chain, 16), cipher.substr(32, 32));
    ASSERT_TRUE(
        aes.decryptCbcChained(c.data() + 32, 256, back.data() + 32, n, chain, false, nullptr));
    EXPECT_EQ(toHex(back), plain);
}

TEST(Aes, RawOperationsReportTheirState) {
    Aes aes;
    uint8_t in[32] = {}, out[32];
    // n starts nonzero to show that a failed call sets it to 0.
    uint32_t n = 7;
    Logger log;
    // Before prepare, encryption returns kNotReady and decryption fails and logs why.
    EXPECT_EQ(aes.encryptCbc(in, 256, out), Aes::kNotReady);
    EXPECT_FALSE(aes.decryptCbc(in, 256, out, n, &log));
    EXPECT_EQ(n, 0u);
    StringBuffer text;
    log.logAsText(text);
    EXPECT_TRUE(text.contains("AES not initialized.")) << text.getString();
    // The chained variant logs a differently worded message.
    EXPECT_FALSE(aes.decryptCbcChained(in, 256, out, n, in, true, &log));
    log.logAsText(text);
    EXPECT_TRUE(text.contains("AES not yet initialized."));

    aes.prepare(Aes::kModeCbc, Aes::kDecrypt);
    // An object prepared for decryption refuses to encrypt.
    EXPECT_EQ(aes.encryptCbc(in, 256, out), Aes::kWrongDirection);
    // Mode 2 is rejected and leaves the object not ready.
    EXPECT_FALSE(aes.prepare(2, Aes::kEncrypt));
    EXPECT_FALSE(aes.isReady());
    aes.prepare(Aes::kModeCtr, Aes::kEncrypt);
    // Prepared for counter mode, the CBC call reports kBadMode; null input reports kNothingToDo.
    EXPECT_EQ(aes.encryptCbc(in, 256, out), Aes::kBadMode);
    EXPECT_EQ(aes.encryptCbc(nullptr, 256, out), Aes::kNothingToDo);
    aes.prepare(Aes::kModeCbc, Aes::kDecrypt);
    // Zero bits succeeds with nothing written.
    EXPECT_TRUE(aes.decryptCbc(in, 0, out, n, nullptr));
    EXPECT_EQ(n, 0u);

    // encryptCbcBits grows a short IV buffer with zeros and keeps it unless told.
    aes.prepare(Aes::kModeCbc, Aes::kEncrypt);
    DataBuffer iv;
    iv.appendByte(0xAA);
    // The one-byte IV becomes 17 bytes, sixteen zeros after it.
    EXPECT_EQ(aes.encryptCbcBits(in, 128, out, iv, false), 128);
    EXPECT_EQ(iv.getSize(), 17u);
}

TEST(Aes, KeyLengthRule) {
    // Bits asked, length granted and its code: requests round up to 128, 192 or 256 with codes 0,
    // 1 and 2, so 0 gives 128 and anything over 192, even 1000, gives 256.
    struct Case {
        int bits, want, code;
    } cases[] = {{0, 128, 0},   {128, 128, 0}, {129, 192, 1},
                 {192, 192, 1}, {193, 256, 2}, {1000, 256, 2}};
    for (const Case& c : cases) {
        Aes aes;
        EXPECT_EQ(aes.setKeyLength(c.bits), c.want);
        EXPECT_EQ(aes.keyLengthCode(), c.code);
    }
}

// Counter mode: the counter's first 8 bytes count little-endian and are
// incremented before each block; checked with OpenSSL's AES as the block
// cipher, with arbitrary split points in the data.
#ifndef _WIN32
std::vector<uint8_t> opensslEcb(const std::vector<uint8_t>& key, const std::vector<uint8_t>& in) {
    // Encrypts each 16-byte block on its own, giving the keystream for a list of counter blocks.
    const EVP_CIPHER* c = key.size() == 16   ? EVP_aes_128_ecb()
                          : key.size() == 24 ? EVP_aes_192_ecb()
                                             : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), nullptr);
    // No padding, so the output is exactly as long as the input.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> out(in.size() + 16);
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n + m);
    return out;
}

TEST(Aes, CounterModeAgreesWithOpenSslBlocks) {
    for (size_t keyLen : {16u, 24u, 32u}) {
        // Each key length seeds its own key.
        std::vector<uint8_t> key = randomBytes(keyLen, unsigned(keyLen));
        // 40 blocks and 5 bytes, so the last block is partial.
        std::vector<uint8_t> plain = randomBytes(16 * 40 + 5, 9);
        // Start the counter just below a carry out of byte 7.
        uint8_t start[16];
        // Bytes 0-7 read FB, FF, ..., FF: the first four blocks count FC to FF, and the fifth
        // carries through bytes 1-7 and wraps them all to zero.
        for (int i = 0; i < 16; ++i) start[i] = static_cast<uint8_t>(i < 8 ? 0xFF : i);
        start[0] = 0xFB;
        std::vector<uint8_t> counters;
        uint8_t c[16];
        std::memcpy(c, start, 16);
        for (size_t b = 0; b * 16 < plain.size(); ++b) {
            // Increments byte 0 and moves to the next byte only while a byte wraps to 0, stopping
            // after byte 7.
            for (int i = 0; i < 8 && ++c[i] == 0; ++i) {
            }
            counters.insert(counters.end(), c, c + 16);
        }
        std::vector<uint8_t> stream = opensslEcb(key, counters), want(plain);
        // Expected output: the plaintext XORed with the OpenSSL keystream.
        for (size_t i = 0; i < want.size(); ++i) want[i] ^= stream[i];

        // Splits at zero, inside the first block, at a block edge and past several blocks.
        for (size_t split : {0u, 1u, 15u, 16u, 17u, 130u, 300u}) {
            Aes aes;
            aes.setKeyLength(int(keyLen * 8));
            aes.setModeCtr();
            aes.setKeyFromBytes(key.data(), uint32_t(keyLen));
            ASSERT_TRUE(aes.prepare(Aes::kModeCtr, Aes::kEncrypt));
            std::vector<uint8_t> data(plain);
            uint8_t counter[16], keystream[16] = {};
            std::memcpy(counter, start, 16);
            // Position 16 marks the keystream block as used up, so the first byte makes a fresh
            // one.
            int position = 16;
            aes.ctrCrypt(data.data(), uint32_t(split), counter, keystream, position);
            // The second call continues from the counter, keystream and position the first left.
            aes.ctrCrypt(data.data() + split, uint32_t(data.size() - split), counter, keystream,
                         position);
            EXPECT_EQ(toHex(data), toHex(want)) << keyLen << " split " << split;
            // Byte 8 keeps its value 8 though bytes 0-7 wrapped.
            EXPECT_EQ(counter[8], 8);  // bytes 8-15 untouched by the wrap
        }
        for (const aeskernels::Kernels* k : allKernels()) {
            aeskernels::Schedule enc;
            aeskernels::expandKey(key.data(), int(keyLen), enc);
            std::vector<uint8_t> data(plain.begin(), plain.begin() + 16 * 40);
            uint8_t counter[16];
            std::memcpy(counter, start, 16);
            // The kernel takes whole blocks only: 40 blocks, 640 bytes, so 1280 hex characters are
            // compared.
            k->ctrXor(enc, counter, data.data(), 40);
            EXPECT_EQ(toHex(data), toHex(want).substr(0, 16 * 40 * 2));
        }
    }
}

TEST(Aes, CounterModeFirstBlockIsTheEncryptionOfOne) {
    std::vector<uint8_t> key(16, 0x42);
    Aes aes;
    aes.setKeyLength(128);
    aes.setKeyFromBytes(key.data(), 16);
    aes.prepare(Aes::kModeCtr, Aes::kEncrypt);
    uint8_t counter[16] = {}, keystream[16] = {}, data[16] = {};
    int position = 16;
    // A zero counter is incremented before use, so the first keystream block is AES of a block
    // whose byte 0 is 1.
    aes.ctrCrypt(data, 16, counter, keystream, position);
    std::vector<uint8_t> one(16, 0);
    one[0] = 1;
    EXPECT_EQ(toHex(data, 16), toHex(opensslEcb(key, one)));
}

// CBC on both kernels over many lengths and alignments against OpenSSL.
TEST(Aes, CbcKernelsAgreeWithOpenSsl) {
    // One extra byte, so data + 1 starts off alignment.
    std::vector<uint8_t> data = randomBytes(16 * 300 + 1, 4);
    for (size_t keyLen : {16u, 24u, 32u}) {
        std::vector<uint8_t> key = randomBytes(keyLen, 5), ivv = randomBytes(16, 6);
        const EVP_CIPHER* c = keyLen == 16   ? EVP_aes_128_cbc()
                              : keyLen == 24 ? EVP_aes_192_cbc()
                                             : EVP_aes_256_cbc();
        for (size_t blocks : {1u, 7u, 8u, 9u, 17u, 300u}) {
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), ivv.data());
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            std::vector<uint8_t> want(blocks * 16);
            int n = 0;
            // Padding is off and the length is whole blocks, so no final call is needed.
            EVP_EncryptUpdate(ctx, want.data(), &n, data.data() + 1, int(blocks * 16));
            EVP_CIPHER_CTX_free(ctx);
            aeskernels::Schedule enc, dec;
            aeskernels::expandKey(key.data(), int(keyLen), enc);
            aeskernels::makeDecryptSchedule(enc, dec);
            for (const aeskernels::Kernels* k : allKernels()) {
                std::vector<uint8_t> got(blocks * 16 + 1);
                uint8_t iv[16];
                std::memcpy(iv, ivv.data(), 16);
                // Output also starts at offset 1, so both sides are misaligned.
                k->encryptCbc(enc, data.data() + 1, got.data() + 1, blocks, iv);
                EXPECT_EQ(std::memcmp(got.data() + 1, want.data(), want.size()), 0) << blocks;
                std::memcpy(iv, ivv.data(), 16);
                std::vector<uint8_t> inPlace(want);
                // Decryption in place, input and output the same buffer.
                k->decryptCbc(dec, inPlace.data(), inPlace.data(), blocks, iv);
                EXPECT_EQ(std::memcmp(inPlace.data(), data.data() + 1, want.size()), 0) << blocks;
                // The IV ends as the last ciphertext block, ready for a following call.
                EXPECT_EQ(std::memcmp(iv, want.data() + want.size() - 16, 16), 0);
            }
        }
    }
}

// Padded buffer encryption is PKCS#7 CBC as openssl enc writes it.
TEST(Aes, PaddedBufferOperationsAgreeWithOpenSsl) {
    // Lengths below, at and above one block; 16 gets a whole block of padding.
    for (size_t len : {1u, 15u, 16u, 17u, 100u}) {
        std::vector<uint8_t> key = randomBytes(32, 11), plain = randomBytes(len, unsigned(len));
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        std::vector<uint8_t> zeroIv(16, 0), want(len + 32);
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), zeroIv.data());
        int n = 0, m = 0;
        EVP_EncryptUpdate(ctx, want.data(), &n, plain.data(), int(len));
        EVP_EncryptFinal_ex(ctx, want.data() + n, &m);
        EVP_CIPHER_CTX_free(ctx);
        want.resize(n + m);

        Aes aes;
        aes.setKeyLength(256);
        aes.setKeyFromBytes(key.data(), 32);
        DataBuffer in;
        fill(in, plain);
        DataBuffer* c = aes.encryptPadded(in, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(toHex(bytesOf(*c)), toHex(want));
        EXPECT_EQ(in.getSize(), len);  // padding removed from the input again
        DataBuffer* p = aes.decryptUnpad(*c, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(bytesOf(*p), plain);
        DataBuffer piece;
        // The piece call decrypts and unpads into a caller's buffer.
        ASSERT_TRUE(aes.decryptPieceInto(*c, piece, nullptr));
        EXPECT_EQ(bytesOf(piece), plain);
        delete c;
        delete p;
    }
}
#endif

TEST(Aes, BufferOperationsOnEmptyInputAndMemoryShortage) {
    Aes aes;
    aes.setKeyLength(128);
    DataBuffer empty, out;
    // Empty input gives an empty buffer, not null.
    std::unique_ptr<DataBuffer> e(aes.encryptPadded(empty, nullptr));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getSize(), 0u);
    Logger log;
    // Decrypting empty input still returns a buffer, and logs the size.
    std::unique_ptr<DataBuffer> d(aes.decryptUnpad(empty, &log));
    ASSERT_NE(d, nullptr);
    StringBuffer text;
    log.logAsText(text);
    EXPECT_TRUE(text.contains("Input data size is 0."));
    out.append("keep", 4);
    // An empty piece leaves the target as it was.
    EXPECT_TRUE(aes.decryptPieceInto(empty, out, nullptr));
    EXPECT_EQ(out.getSize(), 4u);  // untouched

    DataBuffer in;
    in.append(std::vector<uint8_t>(4096, 1).data(), 4096);
    DataBuffer target;
    Logger failLog;
    {
        AllocFailure failing(0, 4096);  // the output block, not the log's small ones
        EXPECT_FALSE(aes.decryptPieceInto(in, target, &failLog));
    }
    text.clear();
    failLog.logAsText(text);
    EXPECT_TRUE(text.contains("Memory allocation failed.")) << text.getString();
    EXPECT_TRUE(text.contains("1071"));
}

TEST(Aes, ChainedBufferDecryptionContinuesAcrossPieces) {
    std::vector<uint8_t> plain = randomBytes(96, 12);
    Aes aes;
    aes.setKeyLength(192);
    DataBuffer key, in;
    aes.setKeyFromBuffer(fill(key, randomBytes(24, 13)));
    // No padding: 96 bytes in, 96 out.
    std::unique_ptr<DataBuffer> c(aes.encryptRaw(fill(in, plain), nullptr));
    ASSERT_EQ(c->getSize(), 96u);
    DataBuffer first, second;
    first.append(c->getData(), 48);
    second.append(c->getData() + 48, 48);
    uint8_t chain[16] = {};
    // The first half leaves chain as its last ciphertext block, so the second call decrypts the
    // second half as if in one run.
    std::unique_ptr<DataBuffer> a(aes.decryptChained(first, chain, nullptr));
    std::unique_ptr<DataBuffer> b(aes.decryptChainedUnprepared(second, chain, nullptr));
    std::vector<uint8_t> joined = bytesOf(*a);
    std::vector<uint8_t> tail = bytesOf(*b);
    joined.insert(joined.end(), tail.begin(), tail.end());
    EXPECT_EQ(joined, plain);
}

// The payload key and piece rules: MD5 of the password, then the first 8
// or 16 bytes of MD5 of the password with the fixed suffix digit.
TEST(PayloadCipher, KeyAndPieceRules) {
    StringBuffer pw("secret");
    uint8_t md5[16], md5s[16];
    Md5 m;
    m.digestString(pw, md5);
    // The password with the suffix digit 7.
    StringBuffer extended("secret7");
    m.digestString(extended, md5s);
    // Key bits, key length in bytes and how many bytes of the suffixed digest follow the first 16:
    // 128 uses MD5 alone, 192 adds 8 bytes, 256 adds 16.
    struct Case {
        int bits;
        size_t len;
        size_t tail;
    } cases[] = {{128, 16, 0}, {192, 24, 8}, {256, 32, 16}};
    for (const Case& c : cases) {
        DataBuffer key;
        ASSERT_TRUE(payloadKey(pw, c.bits, key));
        ASSERT_EQ(key.getSize(), c.len);
        EXPECT_EQ(toHex(key.getData(), 16), toHex(md5, 16));
        EXPECT_EQ(toHex(key.getData() + 16, c.tail), toHex(md5s, c.tail));

        Aes writer, reader;
        setupPayloadAes(writer, c.bits, key);
        setupPayloadAes(reader, c.bits, key);
        for (const char* piece : {"pxqv", "", "0123456789abcdef"}) {
            DataBuffer plain, sealed, back;
            plain.append(piece, uint32_t(std::strlen(piece)));
            ASSERT_TRUE(payloadEncryptPiece(writer, plain, sealed, nullptr));
            // Padding always adds at least one byte: 4 and 0 bytes seal to 16, 16 bytes to 32.
            EXPECT_EQ(sealed.getSize(), (plain.getSize() / 16 + 1) * 16);
            ASSERT_TRUE(reader.decryptPieceInto(sealed, back, nullptr));
            EXPECT_EQ(bytesOf(back), bytesOf(plain));
            // A second decryption gives the same result, so no chaining state is carried between
            // pieces.
            ASSERT_TRUE(reader.decryptPieceInto(sealed, back, nullptr));  // same state every time
            EXPECT_EQ(bytesOf(back), bytesOf(plain));
        }
    }
}

TEST(PayloadCipher, PieceDecryptionDropsPartialBlocksAndUnpadsWithoutChecking) {
    DataBuffer key;
    payloadKey(StringBuffer("pw"), 256, key);
    Aes aes;
    setupPayloadAes(aes, 256, key);
    DataBuffer plain, sealed, back;
    plain.append("0123456789", 10);
    payloadEncryptPiece(aes, plain, sealed, nullptr);
    // Three bytes that make no whole block and are dropped.
    sealed.append("xyz", 3);  // a trailing partial block
    ASSERT_TRUE(aes.decryptPieceInto(sealed, back, nullptr));
    EXPECT_EQ(bytesOf(back), bytesOf(plain));

    // A wrong key decrypts to garbage; the last byte's value is dropped
    // without validation.
    DataBuffer wrongKey;
    payloadKey(StringBuffer("wrong"), 256, wrongKey);
    Aes wrong;
    setupPayloadAes(wrong, 256, wrongKey);
    // Takes the three extra bytes off again, leaving the one 16-byte block.
    sealed.shorten(3);
    ASSERT_TRUE(wrong.decryptPieceInto(sealed, back, nullptr));
    // The garbage last byte decides how much is dropped, so at most the 16 decrypted bytes remain.
    EXPECT_LE(back.getSize(), 16u);
}

}  // namespace

namespace {

// The key every cipher derives from a password: MD5 of the bytes, then MD5
// of their Base64 text, for each length of the Base64 tail.
TEST(PasswordKey, Md5OfPasswordThenOfItsBase64) {
    // A password and its Base64 text, ending with no, one and two '=' and the empty password.
    struct Case {
        const char* password;
        const char* base64;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}};
    for (const Case& c : cases) {
        DataBuffer key;
        ASSERT_TRUE(passwordKey32(StringBuffer(c.password), key));
        ASSERT_EQ(key.getSize(), 32u);
        uint8_t first[16], second[16];
        Md5 md5;
        md5.digestString(StringBuffer(c.password), first);
        md5.digestString(StringBuffer(c.base64), second);
        EXPECT_EQ(toHex(key.getData(), 16), toHex(first, 16));
        EXPECT_EQ(toHex(key.getData() + 16, 16), toHex(second, 16)) << c.password;
    }
}

}  // namespace
