/*
 * Checks the Md5 class through digestString and digestData for whole inputs, and through reset,
 * update and final for streamed ones. Results are compared against the RFC 1321 suite, against the
 * whole-buffer digest when the same data is fed in pieces, and, off Windows, against OpenSSL's MD5
 * on random lengths. One Md5 object is reused across rounds in the piece test, which is why reset
 * opens each round.
 */
#include "crypto/Md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/DataBuffer.h"
#include "text/StringBuffer.h"

#ifndef _WIN32
#include <openssl/evp.h>
#endif

namespace {

// Lowercase hex, high nibble first: a byte 0x3c becomes "3c". n is a count of bytes, not of
// digits.
std::string hex(const uint8_t* d, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string md5Of(const std::string& text) {
    Md5 md5;
    uint8_t out[16];
    md5.digestString(StringBuffer(text.c_str()), out);
    return hex(out, 16);
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(md5Of(c.input), c.digest) << c.input;
}

TEST(Md5, PiecesGiveTheSameDigest) {
    std::vector<uint8_t> data(1000);
    std::mt19937 rng(5);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    DataBuffer whole;
    whole.append(data.data(), static_cast<uint32_t>(data.size()));
    Md5 md5;
    uint8_t want[16];
    md5.digestData(whole, want);
    // Piece sizes 1, 63, 64 and 65 land below, on and above the 64-byte MD5 block.
    for (uint32_t piece : {1u, 63u, 64u, 65u}) {
        // The object still holds the state of digestData or the previous round, so reset comes
        // first.
        md5.reset();
        for (uint32_t at = 0; at < data.size(); at += piece)
            md5.update(data.data() + at,
                       std::min<uint32_t>(piece, static_cast<uint32_t>(data.size()) - at));
        // A null pointer with length 10 must leave the digest unchanged, since the result is
        // compared with the whole-data digest.
        md5.update(nullptr, 10);
        uint8_t got[16];
        md5.final(got);
        EXPECT_EQ(hex(got, 16), hex(want, 16)) << piece;
    }
}

#ifndef _WIN32
TEST(Md5, MatchesOpenSsl) {
    std::mt19937 rng(6);
    for (int round = 0; round < 100; ++round) {
        // Lengths fall in 0..4999, so the empty input can come up too.
        std::vector<uint8_t> data(rng() % 5000);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        uint8_t want[16];
        unsigned len = 0;
        EVP_Digest(data.data(), data.size(), want, &len, EVP_md5(), nullptr);
        Md5 md5;
        md5.update(data.data(), static_cast<uint32_t>(data.size()));
        uint8_t got[16];
        md5.final(got);
        ASSERT_EQ(hex(got, 16), hex(want, 16)) << data.size();
    }
}
#endif

}  // namespace
