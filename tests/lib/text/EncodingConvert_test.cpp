/*
 * Tests EncodingConvert between code pages as the cases name them: 1200 and 1201 for UTF-16
 * little- and big-endian, 65001 for UTF-8, 65000 for UTF-7, 65005 and 65006 for UTF-32 little- and
 * big-endian, plus table pages. PublishedCases pins byte order marks, copying, unserved pages and
 * loss reporting; further tests cover supplementary characters, malformed UTF-8, page names and
 * UTF-7, and on non-Windows systems UTF-8 and UTF-16 are compared with glibc's iconv.
 */
#include "text/EncodingConvert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/DataBuffer.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
    bool ok;
    Bytes bytes;
};

Result run(int from, int to, const Bytes& in) {
    DataBuffer out;
    EncodingConvert c;
    bool ok = c.convert(from, to, in.data(), static_cast<uint32_t>(in.size()), out, nullptr);
    return {ok, Bytes(out.getData(), out.getData() + out.getSize())};
}

// what names the case in failure messages; ok and out are the expected result and output bytes.
struct ConvertCase {
    const char* what;
    int from, to;
    Bytes in;
    bool ok;
    Bytes out;
};

TEST(EncodingConvert, PublishedCases) {
    // Byte order marks are removed, and FE FF switches the byte order even under 1200; a source or
    // target of 0 copies the input; ISO-2022 and unserved pages fail with no output, and loss in
    // either step of a two-step conversion makes ok false while keeping whatever was mapped.
    const ConvertCase cases[] = {
        {"UTF-16 with mark to UTF-8",
         1200,
         65001,
         {0xFF, 0xFE, 0x41, 0x00, 0xE9, 0x00},
         true,
         {0x41, 0xC3, 0xA9}},
        {"UTF-8 mark removed", 65001, 1200, {0xEF, 0xBB, 0xBF, 0x41}, true, {0x41, 0x00}},
        {"mark alone", 65001, 1200, {0xEF, 0xBB, 0xBF}, true, {}},
        {"UTF-16 mark alone", 1200, 65001, {0xFF, 0xFE}, true, {}},
        {"big-endian mark wins over 1200", 1200, 65001, {0xFE, 0xFF, 0x00, 0x41}, true, {0x41}},
        {"1201 without mark is big-endian", 1201, 65001, {0x00, 0xE9}, true, {0xC3, 0xA9}},
        {"euro from 1252", 1252, 65001, {0x80}, true, {0xE2, 0x82, 0xAC}},
        {"1252 lacks U+4E00", 65001, 1252, {0x61, 0xE4, 0xB8, 0x80, 0x62}, false, {0x61, 0x62}},
        {"1200 to 1201 swaps", 1200, 1201, {0x41, 0x00}, true, {0x00, 0x41}},
        {"odd byte to 1201 dropped", 1200, 1201, {0x41, 0x00, 0x42}, true, {0x00, 0x41}},
        {"UTF-7 plus sign", 65001, 65000, {'A', '+', 'B'}, true, {'A', '+', '-', 'B'}},
        {"same page copies", 1252, 1252, {0x81, 0x00}, true, {0x81, 0x00}},
        {"target 0 means source", 437, 0, {0xFF}, true, {0xFF}},
        {"source 0 copies", 0, 65001, {0x80}, true, {0x80}},
        {"ISO-2022 target", 65001, 50220, {0x41}, false, {}},
        {"ISO-2022 source", 50225, 65001, {0x41}, false, {}},
        {"unserved code page", 65001, 12345, {0x41}, false, {}},
        {"unserved source", 51950, 65001, {0x41}, false, {}},
        {"empty table", 20866, 1200, {0x41, 0x42}, false, {}},
        {"empty multi-byte table keeps zeros", 932, 1200, {0x41, 0x00, 0x42}, false, {0x00, 0x00}},
        {"loss in the first of two steps", 20866, 65001, {0x41, 0x42}, false, {}},
        {"loss in the first step from 1252", 1252, 65001, {0x41, 0x81}, false, {0x41}},
        {"loss in the second of two steps", 65001, 1252, {0xE4, 0xB8, 0x80}, false, {}},
        {"two steps without loss", 1251, 1252, {0x41, 0xAB}, true, {0x41, 0xAB}},
        {"zero unit writes nothing in UTF-8", 1200, 65001, {0x00, 0x00, 0x41, 0x00}, true, {0x41}},
        {"odd UTF-16 byte", 1200, 65001, {0x41, 0x00, 0x42}, false, {0x41}},
        {"single UTF-16 byte", 1200, 65001, {0x41}, false, {}},
        {"UTF-8 to UTF-8 through 1200 target 0", 65001, 65001, {0xC3, 0xA9}, true, {0xC3, 0xA9}},
        {"no-break space to US-ASCII", 1200, 20127, {0xA0, 0x00, 0x41, 0x00}, true, {0x20, 0x41}},
        {"e acute not in US-ASCII", 1200, 20127, {0xE9, 0x00}, false, {}},
        {"Arabic-Indic digits to 1256", 1200, 1256, {0x61, 0x06, 0xF9, 0x06}, true, {'1', '9'}},
        {"Arabic-Indic digits to 28596", 1200, 28596, {0x60, 0x06}, true, {'0'}},
        {"UTF-32 LE from UTF-8",
         65001,
         65005,
         {0x41, 0xC3, 0xA9},
         true,
         {0x41, 0, 0, 0, 0xE9, 0, 0, 0}},
        {"UTF-32 BE from UTF-16",
         1200,
         65006,
         {0x3D, 0xD8, 0x00, 0xDE},
         true,
         {0, 0x01, 0xF6, 0x00}},
        {"UTF-32 LE to UTF-8",
         65005,
         65001,
         {0x00, 0xF6, 0x01, 0x00},
         true,
         {0xF0, 0x9F, 0x98, 0x80}},
        {"UTF-32 beyond U+10FFFF",
         65006,
         65001,
         {0x00, 0x11, 0x00, 0x00},
         true,
         {0xEF, 0xBF, 0xBD}},
        {"UTF-32 shorter than a unit", 65005, 65001, {0x41, 0x00}, false, {}},
        {"UTF-7 decoded",
         65000,
         65001,
         {'H', 'i', ' ', '+', 'A', 'K', 'k', '-', '+', '-'},
         true,
         {'H', 'i', ' ', 0xC2, 0xA9, '+'}},
        {"UTF-7 high bit rejected", 65000, 65001, {'a', 0xE9, 'b'}, false, {'a', 'b'}},
        {"UTF-7 run with leftover bits",
         65000,
         65001,
         {'+', 'A', 'K', 'l', '-'},
         false,
         {0xC2, 0xA9}},
    };
    // One conversion per case, compared on both the flag and the bytes.
    for (const ConvertCase& c : cases) {
        Result r = run(c.from, c.to, c.in);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.bytes, c.out) << c.what;
    }
}

// Characters beyond the Basic Multilingual Plane travel as surrogate pairs in
// UTF-16 and as four-byte sequences in UTF-8, in both directions; surrogates
// without a partner stay three-byte sequences of their own.
TEST(EncodingConvert, SupplementaryCharactersSurviveBothDirections) {
    // U+1F600 as a four-byte UTF-8 sequence and as the surrogate pair D83D DE00.
    const Bytes utf8 = {0xF0, 0x9F, 0x98, 0x80};
    const Bytes utf16 = {0x3D, 0xD8, 0x00, 0xDE};
    EXPECT_EQ(run(65001, 1200, utf8).bytes, utf16);
    EXPECT_TRUE(run(65001, 1200, utf8).ok);
    EXPECT_EQ(run(1200, 65001, utf16).bytes, utf8);
    // A high surrogate followed by 'A' has no partner, so it becomes ED A0 BD on its own, and the
    // next line shows that it comes back unchanged.
    Result lone = run(1200, 65001, {0x3D, 0xD8, 0x41, 0x00});
    EXPECT_EQ(lone.bytes, (Bytes{0xED, 0xA0, 0xBD, 0x41}));
    EXPECT_EQ(run(65001, 1200, lone.bytes).bytes, (Bytes{0x3D, 0xD8, 0x41, 0x00}));
}

// Each malformed sequence is dropped and reported while the valid bytes around it are kept: in the
// last case FF is skipped and C3 A9 still gives U+00E9.
TEST(EncodingConvert, MalformedUtf8DropsBytesAndReportsIt) {
    const struct {
        Bytes in;
        Bytes units;
    } cases[] = {
        {{0xC0, 0x80, 0x41}, {0x41, 0x00}},        // overlong lead
        {{0xE0, 0x80, 0x80, 0x41}, {0x41, 0x00}},  // overlong three-byte form
        {{0xC3, 0x41}, {0x41, 0x00}},              // bad continuation
        {{0x41, 0xE2, 0x82}, {0x41, 0x00}},        // cut off by the end
        {{0xF4, 0x90, 0x80, 0x80}, {}},            // beyond U+10FFFF
        {{0xFF, 0xC3, 0xA9}, {0xE9, 0x00}},
    };
    for (const auto& c : cases) {
        Result r = run(65001, 1200, c.in);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.bytes, c.units);
    }
}

// Blanks around a name and letter case are ignored; names without an entry, such as "utf8",
// "iso-8859-9" and short words, give 0.
TEST(EncodingConvert, CodePageFromName) {
    const struct {
        const char* name;
        int cp;
    } cases[] = {
        {"  KOI8_R \t", 20866}, {"utf8", 0},
        {"utf-8", 65001},       {"UTF_16", 1200},
        {"iso-8859-1", 28591},  {"ISO-8859-8", 28598},
        {"iso-8859-9", 0},      {"Shift_JIS", 932},
        {"ksc5601", 949},       {"euc-tw", 51950},
        {"windows-874", 874},   {"Windows-1258", 1258},
        {"unicodeFFFE", 1201},  {"us-ascii", 20127},
        {"ebcdic", 37},         {"swedish", 20107},
        {"koi", 20866},         {"ab", 0},
        {"  ab  ", 0},          {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodingConvert::codePageFromName(c.name), c.cp) << c.name;
    // A null name gives 0 as well.
    EXPECT_EQ(EncodingConvert::codePageFromName(nullptr), 0);
}

TEST(EncodingConvert, ConvertFromCharset) {
    const Bytes euro = {0x80};
    DataBuffer out;
    EncodingConvert c;
    // The name resolves to 28591, whose byte 0x80 maps to the euro sign (see
    // WindowsSpecificMappings).
    EXPECT_TRUE(c.convertFromCharset("iso-8859-1", 65001, euro.data(), 1, out, nullptr));
    EXPECT_EQ(Bytes(out.getData(), out.getData() + out.getSize()), (Bytes{0xE2, 0x82, 0xAC}));
    // Cleared so that the size checks below see only what the following calls write.
    out.clear();
    const Bytes ab = {0x41, 0x42};
    // KOI8-R has no table data: everything is lost, and that is reported.
    EXPECT_FALSE(c.convertFromCharset("koi8-r", 65001, ab.data(), 2, out, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(c.convertFromCharset("no-such-charset", 65001, ab.data(), 2, out, nullptr));
    // "euc-tw" has a number, 51950, but no conversion is served for it.
    EXPECT_FALSE(c.convertFromCharset("euc-tw", 65001, ab.data(), 2, out, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(EncodingConvert, Utf7RoundTripsEveryBmpUnit) {
    Bytes utf16;
    // Every seventh BMP unit, so surrogate values travel as lone units as well.
    for (uint32_t u = 1; u < 0x10000; u += 7) {
        // U+FEFF is left out because a byte order mark is dropped rather than encoded, as the
        // leading-mark case below shows.
        if (u == 0xFEFF) continue;
        utf16.push_back(static_cast<uint8_t>(u));
        utf16.push_back(static_cast<uint8_t>(u >> 8));
    }
    Result utf7 = run(1200, 65000, utf16);
    ASSERT_TRUE(utf7.ok);
    // UTF-7 output must stay within 7-bit bytes.
    for (uint8_t b : utf7.bytes) ASSERT_LT(b, 0x80);
    Result back = run(65000, 1200, utf7.bytes);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.bytes, utf16);
}

TEST(EncodingConvert, Utf7ClosesEveryRunWithDashAndDecodesRfc2152Examples) {
    // RFC 2152, section "Examples": "A<NOT IDENTICAL TO><ALPHA>." and "Hi Mom -<WHITE SMILING
    // FACE>-!".
    EXPECT_EQ(run(1200, 65000, {0x41, 0x00, 0x62, 0x22, 0x91, 0x03, 0x2E, 0x00}).bytes,
              (Bytes{'A', '+', 'I', 'm', 'I', 'D', 'k', 'Q', '-', '.'}));
    // Both leading marks are dropped, leaving only 'A'.
    Result leadingMark = run(1200, 65000, {0xFF, 0xFE, 0xFF, 0xFE, 0x41, 0x00});
    EXPECT_EQ(leadingMark.bytes, (Bytes{'A'}));
    // The '-' before '+' is literal, the first '-' after "Jjo" ends the run, and the second is
    // literal again.
    std::string mom = "Hi Mom -+Jjo--!";
    Result decoded = run(65000, 65001, Bytes(mom.begin(), mom.end()));
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(std::string(decoded.bytes.begin(), decoded.bytes.end()), "Hi Mom -\xE2\x98\xBA-!");
}

#ifndef _WIN32
// One iconv call into a buffer four times the input plus 16 bytes; an open or conversion error
// fails the test.
Bytes iconvConvert(const char* from, const char* to, const Bytes& in) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    Bytes out(in.size() * 4 + 16);
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    size_t srcLeft = in.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t dstLeft = out.size();
    EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

// Random well-formed text over every plane, checked against glibc's iconv in
// both directions.
TEST(EncodingConvert, Utf8AndUtf16AgreeWithIconv) {
    std::mt19937 rng(7);
    // pick returns 0 a quarter of the time, so about a quarter of the characters are ASCII and the
    // rest are spread over every plane.
    std::uniform_int_distribution<uint32_t> any(1, 0x10FFFF), ascii(1, 0x7F), pick(0, 3);
    std::u32string text;
    for (int i = 0; i < 20000; ++i) {
        uint32_t c = pick(rng) == 0 ? ascii(rng) : any(rng);
        // Surrogate code points are skipped since they are not characters.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        text.push_back(c);
    }
    // The bytes of the char32_t string, labelled UTF-32LE in the iconv calls.
    Bytes utf32(reinterpret_cast<const uint8_t*>(text.data()),
                reinterpret_cast<const uint8_t*>(text.data() + text.size()));
    Bytes utf8 = iconvConvert("UTF-32LE", "UTF-8", utf32);
    Bytes utf16 = iconvConvert("UTF-32LE", "UTF-16LE", utf32);
    Result toWide = run(65001, 1200, utf8);
    EXPECT_TRUE(toWide.ok);
    EXPECT_EQ(toWide.bytes, utf16);
    Result toUtf8 = run(1200, 65001, utf16);
    EXPECT_TRUE(toUtf8.ok);
    EXPECT_EQ(toUtf8.bytes, utf8);
    EXPECT_EQ(run(65001, 65005, utf8).bytes, utf32);
    EXPECT_EQ(run(65005, 65001, utf32).bytes, utf8);
    EXPECT_EQ(run(65001, 65006, utf8).bytes, iconvConvert("UTF-32LE", "UTF-32BE", utf32));
    EXPECT_EQ(run(1200, 1201, utf16).bytes, iconvConvert("UTF-32LE", "UTF-16BE", utf32));
    Result utf7 = run(1200, 65000, utf16);
    // The UTF-7 output is checked by having iconv decode it back to the original UTF-16.
    EXPECT_EQ(iconvConvert("UTF-7", "UTF-16LE", utf7.bytes), utf16);
}
#endif

}  // namespace
