/*
 * Checks the password-based buffer functions, which take an algorithm code and a key length in
 * bits and write into a caller's DataBuffer or return a new one. Round trips cover three ciphers
 * at several key lengths. The tests also pin the layering: pbeEncryptBuffer pads data that already
 * carries padding, so 15 bytes become 32, while pbeDecryptToNewBuffer strips only one layer. The
 * last test covers empty, null and pass-through input.
 */
#include "crypto/PasswordEncryption.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BufferBytes.h"
#include "base/DataBuffer.h"
#include "crypto/Aes.h"
#include "text/StringBuffer.h"

namespace {

TEST(PasswordEncryption, RoundTripEveryAlgorithmAndLength) {
    StringBuffer pw("pass phrase");
    struct Alg {
        int code, bits;
    } algs[] = {{kPbeAes, 128},     {kPbeAes, 192},      {kPbeAes, 256},     {kPbeTwofish, 128},
                {kPbeTwofish, 256}, {kPbeBlowfish, 128}, {kPbeBlowfish, 448}};
    std::mt19937 rng(1);
    for (const Alg& a : algs) {
        // Lengths sit around the 8- and 16-byte cipher blocks, plus one long buffer.
        for (uint32_t n : {1u, 7u, 15u, 16u, 17u, 1000u}) {
            std::vector<uint8_t> plain(n);
            for (auto& b : plain) b = static_cast<uint8_t>(rng());
            DataBuffer sealed, back;
            ASSERT_TRUE(pbeEncryptBuffer(a.code, a.bits, &pw, plain.data(), n, sealed, nullptr));
            // Output is a multiple of 8 for every algorithm, Blowfish's 8-byte block included.
            EXPECT_EQ(sealed.getSize() % 8, 0u);
            ASSERT_TRUE(pbeDecryptBuffer(a.code, a.bits, &pw, sealed.getData(), sealed.getSize(),
                                         back, nullptr));
            EXPECT_EQ(bytesOf(back), plain) << a.code << "/" << a.bits << " " << n;
        }
    }
}

// Fifteen bytes are padded twice: to 16, then a whole block more.
TEST(PasswordEncryption, DoublePaddingAndSingleUnpadding) {
    StringBuffer pw("pw");
    std::string fifteen(15, 'x');
    DataBuffer sealed, back;
    ASSERT_TRUE(pbeEncryptBuffer(
        kPbeAes, 256, &pw, reinterpret_cast<const uint8_t*>(fifteen.data()), 15, sealed, nullptr));
    // 15 bytes are padded to 16, then a whole 16-byte block more is added: 32.
    EXPECT_EQ(sealed.getSize(), 32u);

    // The same as AES's own padded encryption of the data padded once.
    Aes aes;
    aes.setKeyLength(256);
    aes.setKeyFromPassword(pw);
    DataBuffer once;
    once.append(fifteen.data(), 15);
    // Pads the 15 bytes to 16, matching the first padding step of pbeEncryptBuffer.
    once.appendPadding(0, 16);
    std::unique_ptr<DataBuffer> direct(aes.encryptPadded(once, nullptr));
    EXPECT_EQ(bytesOf(*direct), bytesOf(sealed));

    // Decrypting to a new buffer unpads once: the inner padding stays.
    std::unique_ptr<DataBuffer> inner(pbeDecryptToNewBuffer(sealed, kPbeAes, 256, pw, nullptr));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getSize(), 16u);
    // The single byte added to the 15 input bytes holds 1.
    EXPECT_EQ(inner->getData()[15], 1);
    // Codes 0 and 4 give nullptr rather than a buffer.
    EXPECT_EQ(pbeDecryptToNewBuffer(sealed, 0, 256, pw, nullptr), nullptr);
    EXPECT_EQ(pbeDecryptToNewBuffer(sealed, 4, 256, pw, nullptr), nullptr);

    std::unique_ptr<DataBuffer> single(
        pbeEncryptPaddedToNewBuffer(once, kPbeTwofish, 128, pw, nullptr));
    // The 16 already-padded bytes gain a full 16-byte block, so Twofish's result is 32 too.
    EXPECT_EQ(single->getSize(), 32u);
}

TEST(PasswordEncryption, EmptyNullAndCopyCases) {
    StringBuffer pw("pw");
    DataBuffer out;
    out.append("old", 3);
    // Empty input with a null pointer succeeds and empties the output, dropping its earlier 3
    // bytes.
    EXPECT_TRUE(pbeEncryptBuffer(kPbeAes, 128, &pw, nullptr, 0, out, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    // A null password fails.
    EXPECT_FALSE(pbeEncryptBuffer(kPbeAes, 128, nullptr, reinterpret_cast<const uint8_t*>("a"), 1,
                                  out, nullptr));
    // Null data with a nonzero length fails.
    EXPECT_FALSE(pbeDecryptBuffer(kPbeAes, 128, &pw, nullptr, 5, out, nullptr));
    // kPbeNone copies the bytes through unchanged.
    ASSERT_TRUE(pbeDecryptBuffer(kPbeNone, 128, &pw, reinterpret_cast<const uint8_t*>("plain"), 5,
                                 out, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), "plain");
}

}  // namespace
