/*
 * Tests the base64, quoted-printable and hex encoders and the lookup of an encoder by name.
 * base64, unbase64 and qp are small wrappers; unbase64 copies the decoded block into a string and
 * then frees it with qv::freeBytes. Base64 is checked against fixed vectors, against OpenSSL's
 * EVP_EncodeBlock and across its vector kernels, including an exhaustive check of the SSSE3
 * decoder's alphabet test. The quoted-printable tests pin the escaping at line starts and of
 * blanks and the soft line breaks at 75 characters.
 */
#include "text/ContentCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/CpuFeatures.h"
#include "base/DataBuffer.h"
#include "base/Memory.h"
#include "text/Base64Kernels.h"
#include "text/StringBuffer.h"

#ifndef _WIN32
#include <openssl/evp.h>
#endif

namespace {

std::string base64(const std::string& in) {
    StringBuffer out;
    encodeBase64(in.data(), static_cast<uint32_t>(in.size()), out);
    return out.getString();
}

// decodeBase64 returns an allocated block and its length in n.
std::string unbase64(const std::string& in) {
    uint32_t n = 0;
    uint8_t* block = decodeBase64(in.c_str(), static_cast<uint32_t>(in.size()), n);
    std::string out(reinterpret_cast<char*>(block), n);
    qv::freeBytes(block);
    return out;
}

std::string qp(const std::string& in) {
    StringBuffer out;
    ContentCoding().encodeQuotedPrintable(in.data(), static_cast<uint32_t>(in.size()), out);
    return std::string(out.getString(), out.getSize());
}

TEST(Base64, Rfc4648Vectors) {
    const struct {
        const char* plain;
        const char* coded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"abc", "YWJj"},
                 {"ab", "YWI="},
                 {"a", "YQ=="}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64(c.plain), c.coded);
        // Decoding is skipped for the empty string because decodeBase64 returns nullptr for empty
        // input, as DecoderSkipsBlanksAndStopsAtPadding checks.
        if (*c.coded) {
            EXPECT_EQ(unbase64(c.coded), c.plain);
        }
    }
}

TEST(Base64, DecoderSkipsBlanksAndStopsAtPadding) {
    EXPECT_EQ(unbase64("YW\r\nJj"), "abc");
    EXPECT_EQ(unbase64(" Y W J j \t"), "abc");
    // Decoding ends at padding, so the second group is ignored; the embedded NUL on the next line
    // ends it the same way.
    EXPECT_EQ(unbase64("YQ==YWJj"), "a");
    EXPECT_EQ(unbase64(std::string("YWJj\0YWJj", 9)), "abc");
    EXPECT_EQ(unbase64("YW\x01Jj"), "abc");  // below '+': skipped
    // n is preset to 7 to show that a null input resets it to 0.
    uint32_t n = 7;
    EXPECT_EQ(decodeBase64(nullptr, 4, n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(decodeBase64("", 0, n), nullptr);
}

TEST(Base64, CustomAlphabet) {
    StringBuffer out;
    const uint8_t bytes[] = {0xFB, 0xFF};
    // FB FF splits into the 6-bit values 62, 63 and 60 (the last padded with zeros), which this
    // alphabet writes as '-', '_' and '8', followed by one '='.
    encodeBase64WithAlphabet(
        bytes, 2, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", out);
    EXPECT_STREQ(out.getString(), "-_8=");
}

#ifndef _WIN32
// OpenSSL's block coder as the reference, on sizes around every remainder.
TEST(Base64, AgreesWithOpenSsl) {
    // A fixed seed makes the random data the same on every run.
    std::mt19937 rng(11);
    for (size_t n : {size_t(1), size_t(2), size_t(47), size_t(48), size_t(49), size_t(190),
                     size_t(191), size_t(192), size_t(193), size_t(4096), size_t(100001)}) {
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte; refLen excludes it.
        std::vector<unsigned char> ref(4 * ((n + 2) / 3) + 1);
        int refLen = EVP_EncodeBlock(ref.data(), data.data(), static_cast<int>(n));
        StringBuffer out;
        encodeBase64(data.data(), static_cast<uint32_t>(n), out);
        ASSERT_EQ(std::string(out.getString(), out.getSize()),
                  std::string(reinterpret_cast<char*>(ref.data()), refLen));
        uint32_t decodedLength = 0;
        uint8_t* decoded =
            decodeBase64(out.getString(), static_cast<uint32_t>(out.getSize()), decodedLength);
        ASSERT_EQ(decodedLength, n);
        EXPECT_EQ(std::memcmp(decoded, data.data(), n), 0);
        qv::freeBytes(decoded);
    }
}
#endif

// Every kernel gives the byte-by-byte coder's result: the standard alphabet
// goes through the fastest kernel, the same alphabet passed explicitly
// through the portable one.
TEST(Base64, KernelsAgree) {
    std::mt19937 rng(5);
    std::vector<uint8_t> data(100000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const char* standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint32_t n : {196u, 197u, 390u, 100000u}) {
        StringBuffer fast, portable;
        encodeBase64(data.data(), n, fast);
        encodeBase64WithAlphabet(data.data(), n, standard, portable);
        // The default call and the explicitly passed standard alphabet must produce identical
        // text.
        ASSERT_TRUE(fast.equalsSb(portable)) << n;
        // Line breaks, as in mail, send the decoder back and forth between
        // whole groups and single characters.
        std::string text;
        // Splits the coded text into lines of 76 characters, each ending in CR LF.
        for (int i = 0; i < fast.getSize(); i += 76)
            text += std::string(fast.getString() + i, std::min(76, fast.getSize() - i)) + "\r\n";
        EXPECT_EQ(unbase64(text), std::string(reinterpret_cast<char*>(data.data()), n)) << n;
    }
}

#if defined(__i386__) || defined(__x86_64__)
TEST(Base64, Ssse3DecoderTakesExactlyTheAlphabet) {
    // decodeRunSsse3 can only run on a CPU with SSSE3, so the test skips elsewhere.
    if (!cpuFeatures().ssse3) GTEST_SKIP() << "no SSSE3";
    for (int position = 0; position < 16; ++position) {
        for (int c = 0; c < 256; ++c) {
            uint8_t group[16];
            // A full group of 16 'Q' is valid, so the single replaced byte alone decides the
            // outcome.
            std::memset(group, 'Q', sizeof group);
            group[position] = static_cast<uint8_t>(c);
            uint8_t out[16] = {};
            size_t consumed = base64kernels::decodeRunSsse3(group, 16, out);
            bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
            // The kernel must take all 16 characters or none; one character outside the alphabet
            // at any position makes it consume nothing.
            ASSERT_EQ(consumed, inAlphabet ? 16u : 0u) << c << " at " << position;
            if (inAlphabet) {
                std::string scalar = unbase64(std::string(reinterpret_cast<char*>(group), 16));
                // 16 characters decode to 12 bytes, which must equal the scalar decoder's result.
                ASSERT_EQ(std::string(reinterpret_cast<char*>(out), 12), scalar)
                    << c << " at " << position;
            }
        }
    }
}
#endif

TEST(QuotedPrintable, LineStartEscapes) {
    // A '.' at a line start and "From " at a line start are escaped; "Frog" and a '.' inside a
    // line are not.
    EXPECT_EQ(qp(".hidden"), "=2Ehidden");
    EXPECT_EQ(qp("From me"), "=46rom me");
    EXPECT_EQ(qp("Frog"), "Frog");
    EXPECT_EQ(qp("a\r\n.b\r\nFrom x"), "a\r\n=2Eb\r\n=46rom x");
    EXPECT_EQ(qp("a.b"), "a.b");
}

// Trailing blanks are encoded at the end of the input or before CR LF, '=' always is, and a bare
// CR or LF is encoded too.
TEST(QuotedPrintable, EncodedBytesAndBlanks) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\xE9", "=E9"},
        {"a ", "a=20"},
        {"a \r\nb", "a=20\r\nb"},
        {"a\t\r\nb", "a=09\r\nb"},
        {"a b", "a b"},
        {"a x", "a x"},
        {" x", " x"},  // a blank followed by exactly one more byte stays
        {"a=b", "a=3Db"},
        {std::string("\0\x7F", 2), "=00=7F"},
        {"a\rb\nc", "a=0Db=0Ac"},
    };
    for (const auto& c : cases) EXPECT_EQ(qp(c.in), c.out) << c.in;
}

TEST(QuotedPrintable, SoftLineBreaks) {
    std::string letters(200, 'x');
    // Lines of 75 characters, each followed by a soft break "=\r\n".
    std::string want =
        std::string(75, 'x') + "=\r\n" + std::string(75, 'x') + "=\r\n" + std::string(50, 'x');
    EXPECT_EQ(qp(letters), want);
    // An encoded byte that would pass the limit moves to the next line.
    EXPECT_EQ(qp(std::string(73, 'x') + "\xE9"), std::string(73, 'x') + "=\r\n=E9");
    // One that reaches it ends the line, also at the end of the input.
    EXPECT_EQ(qp(std::string(72, 'x') + "\xE9"), std::string(72, 'x') + "=E9=\r\n");
    // A line that ends exactly with CR LF gets no soft break.
    EXPECT_EQ(qp(std::string(75, 'y') + "\r\nz"), std::string(75, 'y') + "\r\nz");
    // A long input is appended in several blocks.
    std::string many(5000, '\xFF');
    std::string coded = qp(many);
    size_t lines = 0, pos = 0;
    while ((pos = coded.find("=\r\n", pos)) != std::string::npos) {
        ++lines;
        pos += 3;
    }
    // Each 0xFF becomes the 3 characters "=FF", and each soft break adds 3 more.
    EXPECT_EQ(coded.size(), 5000 * 3 + lines * 3);
    EXPECT_EQ(lines, 5000u / 25);  // 25 encoded bytes per line of 75 characters
}

TEST(Hex, UpperCaseWithoutSeparators) {
    StringBuffer out;
    const uint8_t bytes[] = {0x00, 0xAB};
    ContentCoding coding;
    coding.encodeHex(bytes, 2, out);
    EXPECT_STREQ(out.getString(), "00AB");
    std::vector<uint8_t> many(777);
    std::string want;
    char digits[3];
    for (size_t i = 0; i < many.size(); ++i) {
        // i * 37 wraps modulo 256, so the bytes cover many different values.
        many[i] = static_cast<uint8_t>(i * 37);
        std::snprintf(digits, sizeof digits, "%02X", many[i]);
        want += digits;
    }
    StringBuffer big;
    coding.encodeHex(many.data(), static_cast<uint32_t>(many.size()), big);
    EXPECT_EQ(std::string(big.getString(), big.getSize()), want);
}

// Names are matched ignoring surrounding blanks and case, with several aliases; "asc" and "ANSI"
// copy the bytes unchanged. A known name appends after "pre:", while an unknown or null name
// returns false and leaves the buffer empty, prefix included.
TEST(ContentCoding, EncodeByName) {
    DataBuffer db;
    db.append("\xE9x", 2);
    const struct {
        const char* name;
        bool known;
        const char* out;
    } cases[] = {
        {" \tBaSe64\r\n", true, "pre:6Xg="},
        {"base-64", true, "pre:6Xg="},
        {"QP", true, "pre:=E9x"},
        {"quoted-printable", true, "pre:=E9x"},
        {"hex", true, "pre:E978"},
        {"Hexidecimal", true, "pre:E978"},
        {"asc", true, "pre:\xE9x"},
        {"ANSI", true, "pre:\xE9x"},
        {"uu", false, ""},
        {nullptr, false, ""},
    };
    for (const auto& c : cases) {
        StringBuffer out("pre:");
        EXPECT_EQ(encodeByName(db, c.name, out), c.known) << (c.name ? c.name : "null");
        EXPECT_STREQ(out.getString(), c.out) << (c.name ? c.name : "null");
    }
}

}  // namespace
