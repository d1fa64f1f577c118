#include "crypto/TwoFish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "BufferBytes.h"
#include "Hex.h"
#include "crypto/TwofishCore.h"
#include "text/StringBuffer.h"

namespace {

// The known-answer tests of Schneier et al., the Twofish paper's test
// vectors: the all-zero key and block for each key length, the example keys
// of its appendix B, and the first steps of the iterated 128-bit table, in
// which each ciphertext becomes the next plaintext and the plaintext before
// it the next key.
TEST(TwoFish, KnownAnswerTests) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000",
         "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A",
         "D491DB16E7B1C39E86CB086B789F5419"},
        {"9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419",
         "019F9809DE1711858FAAC3A3BA20FBC3"},
        {"000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
         "EFA71F788965BD4453F860178FC19101"},
        {"0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
         "CFD1D2E5A9BE9CDF501F13B892BD2248"},
        {"0000000000000000000000000000000000000000000000000000000000000000",
         "00000000000000000000000000000000", "57FF739D4DC92C1BD7FC01700CC8216F"},
        {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
         "00000000000000000000000000000000", "37527BE0052334B89F0CFCCAE87CFA20"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> key = fromHex(c.key), plain = fromHex(c.plain);
        twofish::KeySchedule ks;
        twofish::expandKey(key.data(), int(key.size()), ks);
        uint8_t out[16], back[16];
        twofish::encryptBlock(ks, plain.data(), out);
        EXPECT_EQ(toHex(out, 16), toHex(fromHex(c.cipher))) << c.key;
        twofish::decryptBlock(ks, out, back);
        EXPECT_EQ(toHex(back, 16), toHex(plain));
    }
}

TEST(TwoFish, KeyLengthRule) {
    TwoFish t;
    EXPECT_EQ(t.setKeyLength(160), 192);
    EXPECT_EQ(t.setKeyLength(100), 128);
    EXPECT_EQ(t.setKeyLength(129), 192);
    EXPECT_EQ(t.setKeyLength(193), 256);
}

// CBC through the object: the first block is E(P0 xor IV), each later one
// chains on the ciphertext before it; checked block by block with the core.
TEST(TwoFish, CbcBufferOperations) {
    std::vector<uint8_t> key =
        fromHex("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF");
    std::mt19937 rng(1);
    std::vector<uint8_t> plain(48);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    TwoFish t;
    t.setKeyLength(256);
    t.setKeyFromBytes(key.data(), 32);
    DataBuffer in, iv;
    in.append(plain.data(), 48);
    std::unique_ptr<DataBuffer> c(t.encryptIvOut(in, iv, nullptr));
    ASSERT_EQ(c->getSize(), 48u);

    twofish::KeySchedule ks;
    twofish::expandKey(key.data(), 32, ks);
    uint8_t chain[16];
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) chain[4 * i + b] = uint8_t(TwoFish::kDefaultIv[i] >> (8 * b));
    for (int blk = 0; blk < 3; ++blk) {
        uint8_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = plain[16 * blk + i] ^ chain[i];
        twofish::encryptBlock(ks, x, chain);
        EXPECT_EQ(std::memcmp(chain, c->getData() + 16 * blk, 16), 0);
    }
    EXPECT_EQ(toHex(bytesOf(iv)), toHex(chain, 16));

    DataBuffer ivOut;
    std::unique_ptr<DataBuffer> p(t.decryptIvOut(*c, ivOut, nullptr));
    EXPECT_EQ(bytesOf(*p), plain);
    EXPECT_EQ(bytesOf(ivOut), bytesOf(iv));

    // Continuing with the IV in and out is one longer CBC run.
    DataBuffer more;
    more.append(plain.data(), 16);
    std::unique_ptr<DataBuffer> c2(t.encryptIvInOut(more, iv, nullptr));
    DataBuffer ivBack;
    ivBack.append(c->getData() + 32, 16);
    std::unique_ptr<DataBuffer> p2(t.decryptIvInOut(*c2, ivBack, nullptr));
    EXPECT_EQ(bytesOf(*p2), std::vector<uint8_t>(plain.begin(), plain.begin() + 16));
}

TEST(TwoFish, PaddedEncryptionGrowsToWholeBlocksAndLeavesTheInput) {
    TwoFish t;
    t.setKeyLength(128);
    t.setKeyFromPassword(StringBuffer("pw"));
    DataBuffer in;
    in.append("01234567890123456789", 20);
    std::unique_ptr<DataBuffer> c(t.encryptPadded(in, nullptr));
    EXPECT_EQ(c->getSize(), 32u);
    EXPECT_EQ(in.getSize(), 20u);
    std::unique_ptr<DataBuffer> p(t.decryptUnpad(*c, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->getData()), p->getSize()),
              "01234567890123456789");

    DataBuffer zeroIv;
    std::unique_ptr<DataBuffer> c3(t.encryptPaddedIvIn(in, zeroIv, nullptr));
    std::unique_ptr<DataBuffer> p3(t.decryptUnpadIvIn(*c3, zeroIv, nullptr));
    EXPECT_EQ(p3->getSize(), 20u);
    EXPECT_NE(bytesOf(*c3), bytesOf(*c));  // a different IV

    DataBuffer empty;
    std::unique_ptr<DataBuffer> e(t.encryptPadded(empty, nullptr));
    EXPECT_EQ(e->getSize(), 0u);
}

}  // namespace
