/*
 * Tests XString, which holds one text in UTF-8, UTF-16 and ANSI forms, converts between them on
 * demand and tracks which forms are current. Setting or appending through one form makes it the
 * text and leaves the others stale until read. Exact conversions are kept as current, while a
 * lossy ANSI form is not. All ANSI conversions use code page 1252, asserted by the fixture.
 */
#include "text/XString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "text/AnsiCodePage.h"

namespace {

std::u16string wide(XString& x) { return std::u16string(x.getWide()); }

// The tests below read and write ANSI text as code page 1252, the native
// default and Wine's for an English locale.
class XStringAnsi1252 : public ::testing::Test {
protected:
    // Every case depends on 1252 byte values, so a different code page stops each test at setup.
    void SetUp() override {
        ASSERT_EQ(qv::ansiCodePage(), 1252) << "tests expect the ANSI code page 1252";
    }
};

TEST_F(XStringAnsi1252, EmptyTextHasAllFormsCurrent) {
    XString x;
    EXPECT_TRUE(x.isUtf8Current() && x.isWideCurrent() && x.isAnsiCurrent());
    EXPECT_TRUE(x.isEmpty());
    EXPECT_STREQ(x.getUtf8(), "");
    EXPECT_STREQ(x.getAnsi(), "");
    EXPECT_EQ(wide(x), u"");
    EXPECT_EQ(x.getNumChars(), 0);
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        XString y;
        y.setFromUtf8("abc");
        y.setFromUtf8(empty);
        EXPECT_TRUE(y.isUtf8Current() && y.isWideCurrent() && y.isAnsiCurrent());
        y.setFromAnsi("abc");
        y.setFromAnsi(empty);
        EXPECT_TRUE(y.isUtf8Current() && y.isWideCurrent() && y.isAnsiCurrent());
    }
}

// A leading UTF-8 byte order mark is skipped, so a mark alone leaves empty text with only UTF-8
// current. setFromUtf8N's count includes the mark, and a count below 3 keeps the partial mark as
// text.
TEST_F(XStringAnsi1252, ByteOrderMarkAloneGivesEmptyUtf8Text) {
    XString a, b;
    a.setFromUtf8("\xEF\xBB\xBF");
    b.setFromUtf8N("\xEF\xBB\xBF", 3);
    for (XString* x : {&a, &b}) {
        EXPECT_TRUE(x->isUtf8Current());
        EXPECT_FALSE(x->isWideCurrent());
        EXPECT_FALSE(x->isAnsiCurrent());
        EXPECT_TRUE(x->isEmpty());
        EXPECT_STREQ(x->getUtf8(), "");
    }
    XString c;
    c.setFromUtf8N("\xEF\xBB\xBFxy", 4);  // the count covers the mark and one letter
    EXPECT_STREQ(c.getUtf8(), "x");
    c.setFromUtf8N("\xEF\xBBxy", 2);  // a count shorter than the mark keeps the bytes
    EXPECT_EQ(std::string(c.getUtf8()), "\xEF\xBB");
}

TEST_F(XStringAnsi1252, AnsiToUtf8AndWide) {
    XString x;
    x.setFromAnsi("caf\xE9");
    EXPECT_EQ(x.ansiFidelity(), XString::kExact);
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9");
    EXPECT_TRUE(x.isAnsiCurrent() && x.isUtf8Current());  // converting keeps the source current
    EXPECT_EQ(wide(x), u"caf\u00E9");
    x.setFromAnsi("\x80");
    EXPECT_EQ(wide(x), u"\u20AC");
}

TEST_F(XStringAnsi1252, WideToUtf8AndAnsi) {
    XString x;
    // The emoji is a surrogate pair in UTF-16 and four bytes in UTF-8. It has no 1252 byte, so the
    // ANSI form is lossy and is not marked current.
    x.setFromWide(u"\u00C4\u20AC\U0001F600");
    EXPECT_STREQ(x.getUtf8(), "\xC3\x84\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_FALSE(x.canBeAnsi());
    EXPECT_EQ(x.ansiFidelity(), XString::kLossy);
    EXPECT_FALSE(x.isAnsiCurrent());
    EXPECT_EQ(std::string(x.getAnsi()), "\xC4\x80");  // the emoji has no 1252 byte and is dropped
}

TEST_F(XStringAnsi1252, NumCharsCountsAnsiBytesOrUtf16Units) {
    struct Case {
        const char* text;
        bool fromAnsi;
        int chars;
    } cases[] = {
        {"\xE9", true, 1},               // é as one 1252 byte
        {"\xC3\xA9", false, 1},          // é as UTF-8
        {"\xF0\x9F\x98\x80", false, 2},  // outside the basic plane: a surrogate pair
        {"a\xF0\x9F\x98\x80z", false, 4},
    };
    for (const Case& c : cases) {
        XString x;
        if (c.fromAnsi)
            x.setFromAnsi(c.text);
        else
            x.setFromUtf8(c.text);
        EXPECT_EQ(x.getNumChars(), c.chars) << c.text;
    }
}

// canBeAnsi converts once and, when exact, keeps the ANSI form current; for U+4E00 it answers
// false and leaves that form stale. Text set from ANSI counts as exact even with an unmapped byte.
TEST_F(XStringAnsi1252, CanBeAnsiJudgesAndCachesTheAnsiForm) {
    XString x;
    x.setFromUtf8("na\xC3\xAFve");
    EXPECT_TRUE(x.canBeAnsi());
    EXPECT_TRUE(x.isAnsiCurrent());
    EXPECT_EQ(std::string(x.getAnsi()), "na\xEFve");
    x.setFromUtf8("\xE4\xB8\x80");  // U+4E00
    EXPECT_FALSE(x.canBeAnsi());
    EXPECT_FALSE(x.isAnsiCurrent());
    XString onlyAnsi;
    onlyAnsi.setFromAnsi("\x81");  // a byte 1252 leaves unmapped: the ANSI form is the text
    EXPECT_TRUE(onlyAnsi.canBeAnsi());
}

TEST_F(XStringAnsi1252, EditThroughAnotherFormResetsFidelity) {
    XString x;
    x.setFromAnsi("abc");
    ASSERT_TRUE(x.canBeAnsi());
    // A UTF-8 append of a character outside 1252 makes the ANSI form lossy. An ANSI append then
    // makes that lossy form the text, so UTF-8 reads abcd.
    x.appendUtf8("\xE4\xB8\x80");
    EXPECT_FALSE(x.canBeAnsi());
    x.appendAnsi("d");  // editing the ANSI form makes it the text
    EXPECT_TRUE(x.canBeAnsi());
    EXPECT_STREQ(x.getUtf8(), "abcd");
}

// The ANSI comparisons match against the lossy 1252 form, where U+4E00 is dropped, but don't cache
// it; an exact form such as Hello is cached.
TEST_F(XStringAnsi1252, ComparisonsDropLossyAnsiForm) {
    XString x;
    x.setFromUtf8("Ab\xE4\xB8\x80\xC3\xA9");
    EXPECT_TRUE(x.equalsAnsi("Ab\xE9"));
    EXPECT_FALSE(x.isAnsiCurrent());
    EXPECT_TRUE(x.containsIgnoreCaseAnsi("aB"));
    EXPECT_FALSE(x.isAnsiCurrent());
    EXPECT_TRUE(x.containsIgnoreCase("b\xC3\xA9"));
    EXPECT_FALSE(x.containsIgnoreCase("zz"));
    EXPECT_STREQ(x.getUtf8(), "Ab\xE4\xB8\x80\xC3\xA9");  // the text itself is intact
    XString exact;
    exact.setFromUtf8("Hello");
    EXPECT_TRUE(exact.equalsAnsi("Hello"));
    EXPECT_TRUE(exact.isAnsiCurrent());
}

TEST_F(XStringAnsi1252, Utf8Queries) {
    XString x;
    x.setFromWide(u"\u00E9/x");
    // indexOfUtf8 reports UTF-16 unit positions: é is two UTF-8 bytes but index 1, and the emoji's
    // pair puts / at 2.
    EXPECT_EQ(x.indexOfUtf8("/"), 1);
    EXPECT_EQ(x.indexOfUtf8("q"), -1);
    EXPECT_EQ(x.indexOfUtf8(nullptr), -1);
    x.setFromUtf8("\xF0\x9F\x98\x80/");
    EXPECT_EQ(x.indexOfUtf8("/"), 2);
    x.setFromUtf8("report.txt");
    // The Utf8 queries skip a leading mark on the needle and are false for null. endsWithStr
    // matches the bytes as given and treats null as a match.
    EXPECT_TRUE(x.endsWithStr(nullptr));
    EXPECT_FALSE(x.endsWithUtf8(nullptr));
    EXPECT_FALSE(x.beginsWithUtf8(nullptr));
    EXPECT_FALSE(x.containsUtf8(nullptr));
    EXPECT_TRUE(x.beginsWithUtf8("\xEF\xBB\xBFrep"));
    EXPECT_TRUE(x.endsWithUtf8("\xEF\xBB\xBF.txt"));
    EXPECT_TRUE(x.containsUtf8("\xEF\xBB\xBFort"));
    EXPECT_FALSE(x.endsWithStr("\xEF\xBB\xBF.txt"));  // no mark skipped here
    EXPECT_TRUE(x.endsWithStr(".txt"));
}

TEST_F(XStringAnsi1252, AppendingThroughEachForm) {
    // A mark on appended UTF-8 is dropped, and the N count includes it, so 4 keeps only b.
    // Appending an XString to itself doubles the text.
    XString x;
    x.appendUtf8(
        "\xEF\xBB\xBF"
        "a");
    EXPECT_STREQ(x.getUtf8(), "a");
    x.appendUtf8(nullptr);
    x.appendUtf8N(
        "\xEF\xBB\xBF"
        "bc",
        4);
    EXPECT_STREQ(x.getUtf8(), "ab");
    x.appendWide(u"\u00E9");
    EXPECT_TRUE(x.isWideCurrent());
    EXPECT_FALSE(x.isUtf8Current());
    x.appendAnsi("\xE8");
    EXPECT_STREQ(x.getUtf8(), "ab\xC3\xA9\xC3\xA8");
    XString other;
    other.setFromWide(u"\u20AC");
    x.appendX(other);
    other.setFromAnsi("!");
    x.appendX(other);
    x.appendX(x);
    EXPECT_EQ(wide(x), u"ab\u00E9\u00E8\u20AC!ab\u00E9\u00E8\u20AC!");
}

TEST_F(XStringAnsi1252, ShortenTrimReplace) {
    XString x;
    x.setFromUtf8(".");
    // shortenChars counts UTF-16 units, so 2 removes the whole surrogate pair; shortening past the
    // length leaves empty text.
    x.shortenChars(1);
    EXPECT_TRUE(x.isEmpty());
    x.shortenChars(3);
    EXPECT_TRUE(x.isEmpty());
    x.setFromUtf8("ab\xF0\x9F\x98\x80");
    x.shortenChars(2);  // the two units of the pair
    EXPECT_STREQ(x.getUtf8(), "ab");
    x.setFromUtf8("  x y \r\n");
    x.trim();
    EXPECT_STREQ(x.getUtf8(), "x y");
    x.getWide();
    // A failed replace changes no flags; a successful one edits the UTF-8 form and leaves the wide
    // form stale.
    EXPECT_FALSE(x.replaceFirstUtf8("q", "z"));
    EXPECT_TRUE(x.isWideCurrent());  // nothing found: no flag changes
    EXPECT_TRUE(x.replaceFirstUtf8(" ", "\xC3\xA9"));
    EXPECT_FALSE(x.isWideCurrent());
    EXPECT_EQ(wide(x), u"x\u00E9y");
    x.setFromUtf8("a-b-c");
    EXPECT_TRUE(x.replaceLastUtf8("-", "+"));
    EXPECT_STREQ(x.getUtf8(), "a-b+c");
}

TEST_F(XStringAnsi1252, CaseAndAnsiCharEdits) {
    XString x;
    x.setFromUtf8("\xC3\x89TAT \xC4\xB0 \xD0\x90 \xC3\x9F \xC3\x97");  // ÉTAT İ А ß ×
    x.toLowerCase();
    EXPECT_EQ(wide(x), u"\u00E9tat i \u0430 \u00DF \u00D7");
    x.setFromUtf8("a/b/\xC3\xA9");
    // replaceAnsiChar and removeAnsiChar take their arguments as 1252 characters, so 0xE9 matches
    // é in UTF-8 and 0x80 writes the euro sign.
    x.replaceAnsiChar('/', '\\');
    EXPECT_STREQ(x.getUtf8(), "a\\b\\\xC3\xA9");
    x.replaceAnsiChar('\xE9', '\x80');  // é -> € taken as 1252 characters
    EXPECT_STREQ(x.getUtf8(), "a\\b\\\xE2\x82\xAC");
    x.removeAnsiChar('\x80');
    EXPECT_STREQ(x.getUtf8(), "a\\b\\");
    x.getAnsi();
    x.removeAnsiChar('q');  // absent: no flag changes
    EXPECT_TRUE(x.isAnsiCurrent());
}

TEST_F(XStringAnsi1252, CopyAndTake) {
    XString a;
    a.setFromUtf8("\xC3\xA9t\xC3\xA9");
    a.getWide();
    XString b;
    // copyFrom carries over the forms that are current in the source, here UTF-8 and wide, and
    // leaves ANSI stale.
    b.copyFrom(a);
    EXPECT_TRUE(b.isUtf8Current() && b.isWideCurrent());
    EXPECT_FALSE(b.isAnsiCurrent());
    EXPECT_EQ(wide(b), u"\u00E9t\u00E9");
    StringBuffer sb("taken");
    // takeUtf8 moves the StringBuffer's text in and leaves the source empty.
    b.takeUtf8(sb);
    EXPECT_EQ(sb.getSize(), 0);
    EXPECT_STREQ(b.getAnsi(), "taken");
    EXPECT_STREQ(b.getUtf8Sb().getString(), "taken");
}

#ifndef _WIN32
// The native flavour takes its ANSI code page from the environment.
TEST(XStringConfiguredCodePage, AnsiFormFollowsQvAnsiCodePage) {
    // The ANSI form is read while QV_ANSI_CODEPAGE is set; once the variable is unset,
    // qv::ansiCodePage() reports 1252 again.
    ASSERT_EQ(setenv("QV_ANSI_CODEPAGE", "1251", 1), 0);
    XString x;
    x.setFromUtf8("\xD0\x96");  // Ж
    std::string ansi = x.getAnsi();
    unsetenv("QV_ANSI_CODEPAGE");
    EXPECT_EQ(ansi, "\xC6");
    EXPECT_EQ(qv::ansiCodePage(), 1252);
}
#endif

}  // namespace
