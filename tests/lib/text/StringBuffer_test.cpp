/*
 * Tests StringBuffer's sizing rules, editing, searching, splitting and number formatting through
 * its public interface. The expected capacities trace the growth policy: a default buffer starts
 * at 202 bytes and a text constructor takes exactly the length plus the terminator. On each
 * reallocation the increment becomes half the new block, up to a ceiling. AllocFailure scopes make
 * allocations fail, showing that each mutator returns false and keeps the old text. A death test
 * shows that a destroyed buffer aborts when used.
 */
#include "text/StringBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <string>

#include "AllocFailure.h"
#include "base/ExtPtrArray.h"

namespace {

// Built from getString and getSize rather than the terminator, so embedded zeros and the exact
// length are both compared.
std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// The tokens split puts into the ExtPtrArray are heap StringBuffers; this helper copies them out
// and then frees them with deleteAll.
std::vector<std::string> splitTokens(const char* text, const char* delims, bool quotes,
                                     bool backslashes) {
    StringBuffer sb(text);
    ExtPtrArray tokens;
    EXPECT_TRUE(sb.split(tokens, delims, quotes, backslashes));
    std::vector<std::string> out;
    for (int i = 0; i < tokens.count(); ++i)
        out.push_back(str(*static_cast<StringBuffer*>(tokens.itemAt(i))));
    tokens.deleteAll();
    return out;
}

TEST(StringBuffer, ConstructorsSetCapacityAndIncrement) {
    StringBuffer empty;
    // A default buffer has 202 bytes of room and the same increment. Text constructors get only
    // the length plus one and an increment of 200, and an explicit zero increment also falls back
    // to 200.
    EXPECT_EQ(empty.capacity(), 202);
    EXPECT_EQ(empty.growthIncrement(), 202);
    StringBuffer fromText("hello");
    EXPECT_EQ(fromText.capacity(), 6);
    EXPECT_EQ(fromText.growthIncrement(), 200);
    StringBuffer bytes("a\0b", 3, 0);
    EXPECT_EQ(bytes.getSize(), 3);
    EXPECT_EQ(bytes.growthIncrement(), 200);
    StringBuffer withIncrement(64);
    EXPECT_EQ(withIncrement.capacity(), 64);
    EXPECT_EQ(StringBuffer(0).capacity(), 200);
    StringBuffer copy(fromText);
    EXPECT_EQ(str(copy), "hello");
    EXPECT_EQ(copy.capacity(), 6);
}

TEST(StringBuffer, GrowthDoublesUntilTheIncrementCeiling) {
    StringBuffer sb("x");  // capacity 2, increment 200
    ASSERT_TRUE(sb.append("abc"));
    // length 1 + 3 reaches capacity 2: 1 + 3 + 1 + 200 bytes, increment half of it.
    EXPECT_EQ(sb.capacity(), 205);
    EXPECT_EQ(sb.growthIncrement(), 102);
    std::string big(3000000, 'q');
    ASSERT_TRUE(sb.append(big.c_str()));
    // After the 3 MB append, half the new block would exceed the ceiling, so the increment is
    // capped at 500000.
    EXPECT_EQ(sb.growthIncrement(), 500000);
    int reallocations = 0, lastCapacity = sb.capacity();
    // With a 500000-byte increment, 1.4 MB of 70-byte appends needs at most three reallocations,
    // each growing by at least the increment.
    for (int i = 0; i < 20000; ++i) {
        sb.append("0123456789012345678901234567890123456789012345678901234567890123456789");
        if (sb.capacity() != lastCapacity) {
            ++reallocations;
            EXPECT_EQ(sb.capacity() - lastCapacity >= 500000, true);
            lastCapacity = sb.capacity();
        }
    }
    EXPECT_LE(reallocations, 3);
    EXPECT_EQ(sb.getSize(), 4 + 3000000 + 20000 * 70);
}

TEST(StringBuffer, AppendNDropsTrailingZeros) {
    StringBuffer sb("x");
    // Trailing zero bytes are dropped from the count: 4 are requested and 2 kept, so the size goes
    // from 1 to 3. A null pointer or a negative count appends nothing but still succeeds.
    ASSERT_TRUE(sb.appendN("ab\0\0", 4));
    EXPECT_EQ(sb.getSize(), 3);
    EXPECT_TRUE(sb.appendN(nullptr, 5));
    EXPECT_TRUE(sb.appendN("zz", -1));
    EXPECT_EQ(str(sb), "xab");
}

TEST(StringBuffer, AppendNumbersAndHexDump) {
    StringBuffer sb;
    sb.appendInt(INT32_MIN);
    sb.appendChar(' ');
    sb.appendInt(0);
    sb.appendChar(' ');
    sb.appendUInt(4294967295u);
    EXPECT_EQ(str(sb), "-2147483648 0 4294967295");

    char digits[24];
    // The format helpers return the character count including the sign: 20 for INT64_MIN and 2 for
    // -7.
    EXPECT_EQ(formatInt64(INT64_MIN, digits), 20);
    EXPECT_STREQ(digits, "-9223372036854775808");
    EXPECT_EQ(formatInt32(-7, digits), 2);

    unsigned char bytes[18];
    for (int i = 0; i < 18; ++i) bytes[i] = static_cast<unsigned char>(i);
    StringBuffer dump;
    dump.appendHexDump(bytes, 18);
    // The dump uses uppercase digits, puts a space after each pair of bytes and a newline after 16
    // bytes, so 18 bytes leave one pair on the second line.
    EXPECT_EQ(str(dump), "0001 0203 0405 0607 0809 0A0B 0C0D 0E0F\n1011 ");
    StringBuffer longDump;
    std::string all(1000, '\xAB');
    longDump.appendHexDump(all.data(), 1000);
    EXPECT_EQ(longDump.getSize(), 2500);  // two digits a byte, one separator a pair
}

// Each case applies one edit to a fresh buffer. trim removes only ASCII whitespace and keeps 0xA0,
// and a removeRange that runs past the end changes nothing.
TEST(StringBuffer, TextEditing) {
    struct Case {
        const char* input;
        void (*edit)(StringBuffer&);
        const char* expected;
    } cases[] = {
        {" \t\r\nabc \n", [](StringBuffer& s) { s.trim(); }, "abc"},
        {"    ", [](StringBuffer& s) { s.trim(); }, ""},
        {"\xA0"
         "a\xA0",
         [](StringBuffer& s) { s.trim(); },
         "\xA0"
         "a\xA0"},
        {"abcdef", [](StringBuffer& s) { s.shorten(2); }, "abcd"},
        {"abc", [](StringBuffer& s) { s.shorten(9); }, ""},
        {"abcdef", [](StringBuffer& s) { s.removeRange(1, 2); }, "adef"},
        {"abcdef", [](StringBuffer& s) { s.removeRange(4, 3); }, "abcdef"},
        {"a-b-c", [](StringBuffer& s) { s.removeChar('-'); }, "abc"},
        {"a-b-c", [](StringBuffer& s) { s.removeCharFrom('-', 2); }, "a-bc"},
        {"a.b.c", [](StringBuffer& s) { s.replaceCharBytewise('.', '/'); }, "a/b/c"},
        {"x=1 y=1", [](StringBuffer& s) { s.replaceFirst("1", "22"); }, "x=22 y=1"},
        {"x=1 y=1", [](StringBuffer& s) { s.replaceLast("1", "22"); }, "x=1 y=22"},
        {"a b*c?d\x80!-.:_", [](StringBuffer& s) { s.keepSafeChars(); }, "abcd\x80!-.:_"},
        {"AbZ\xC9\xA9\xDF", [](StringBuffer& s) { s.toLowerCase(); }, "abz\xE9\xA9\xFF"},
        {"<a href=\"x\">&</a>", [](StringBuffer& s) { s.xmlEscape(); },
         "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
        {"a\r\nb\nc\r", [](StringBuffer& s) { s.toCrlf(); }, "a\r\nb\r\nc"},
        {"a\r\nb\r\n", [](StringBuffer& s) { s.toLf(); }, "a\nb\n"},
        {"world", [](StringBuffer& s) { s.prepend("hello "); }, "hello world"},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.input);
        c.edit(sb);
        EXPECT_EQ(str(sb), c.expected) << "input: " << c.input;
        // Every edit must leave a zero terminator at the new length.
        EXPECT_EQ(sb.getString()[sb.getSize()], 0);
    }
}

TEST(StringBuffer, ReplaceAll) {
    StringBuffer sb("\\\\\\\\\\");  // five backslashes
    // Replacements don't rescan inserted text. Five backslashes hold two non-overlapping pairs,
    // leaving 2 + 1 = 3, so the calls must repeat until none match to reach one.
    EXPECT_EQ(sb.replaceAll("\\\\", "\\"), 2);
    EXPECT_EQ(str(sb), "\\\\\\");
    while (sb.replaceAll("\\\\", "\\") > 0) {
    }
    EXPECT_EQ(str(sb), "\\");

    StringBuffer removal("a, b, c");
    EXPECT_EQ(removal.replaceAll(", ", nullptr), 2);
    EXPECT_EQ(str(removal), "abc");
    EXPECT_EQ(removal.capacity(), 202);  // rebuilt from a fresh block
    EXPECT_EQ(removal.replaceAll("zz", "y"), 0);
    // An empty pattern counts zero replacements, and replaceFirst fails on a null pattern just as
    // it does on an absent one.
    EXPECT_EQ(removal.replaceAll("", "y"), 0);
    EXPECT_FALSE(removal.replaceFirst("q", "y"));
    EXPECT_FALSE(removal.replaceFirst(nullptr, "y"));
}

// setString and prepend accept a pointer into the buffer's own text and still produce the right
// result, even though they rewrite that same storage.
TEST(StringBuffer, SetStringFromItsOwnText) {
    StringBuffer sb("prefix-suffix");
    ASSERT_TRUE(sb.setString(sb.getString() + 7));
    EXPECT_EQ(str(sb), "suffix");
    ASSERT_TRUE(sb.prepend(sb.getString() + 3));
    EXPECT_EQ(str(sb), "fixsuffix");
}

TEST(StringBuffer, Split) {
    using V = std::vector<std::string>;
    // Consecutive delimiters give an empty token, a trailing delimiter adds a final empty token,
    // and empty input gives none. With quoting or escaping on, the quotes and backslashes stay in
    // the token together with the delimiter they protect.
    EXPECT_EQ(splitTokens("a  b", " \t", false, false), (V{"a", "", "b"}));
    EXPECT_EQ(splitTokens("-x \"c d\"", " ", true, false), (V{"-x", "\"c d\""}));
    EXPECT_EQ(splitTokens("a\\ b", " ", false, true), (V{"a\\ b"}));
    EXPECT_EQ(splitTokens("a,", ",", false, false), (V{"a", ""}));
    EXPECT_EQ(splitTokens("", ",", false, false), V{});
    StringBuffer sb("one two");
    ExtPtrArray tokens;
    ASSERT_TRUE(sb.split(tokens, " ", false, false));
    EXPECT_EQ(static_cast<StringBuffer*>(tokens.itemAt(0))->capacity(), 4);  // shrunk to fit
    tokens.deleteAll();
}

TEST(StringBuffer, Queries) {
    StringBuffer sb("Hello World");
    EXPECT_TRUE(sb.contains("lo W"));
    EXPECT_FALSE(sb.contains(nullptr));
    EXPECT_TRUE(sb.containsIgnoreCase("hello world"));
    EXPECT_FALSE(sb.containsIgnoreCase("worlds"));
    EXPECT_TRUE(sb.containsChar('W'));
    EXPECT_TRUE(sb.beginsWith("Hell"));
    EXPECT_FALSE(sb.beginsWith("Hello World!"));
    // A null argument makes these queries false, except that an empty buffer equals null; an empty
    // suffix matches.
    EXPECT_TRUE(sb.endsWith(""));
    EXPECT_FALSE(sb.endsWith(nullptr));
    EXPECT_TRUE(sb.equalsIgnoreCase("hello WORLD"));
    EXPECT_FALSE(sb.equalsIgnoreCase("hello"));
    EXPECT_TRUE(StringBuffer().equals(nullptr));
    EXPECT_FALSE(sb.equals(nullptr));
    EXPECT_TRUE(sb.equalsSb(StringBuffer("Hello World")));
    EXPECT_TRUE(sb.is7bit(0));
    EXPECT_FALSE(StringBuffer("ab\xC3\xA9").is7bit(0));
    EXPECT_TRUE(StringBuffer("ab\xC3\xA9").is7bit(2));
    StringBuffer empty;
    // Out-of-range reads, on an empty buffer or at index -1, return 0.
    EXPECT_EQ(empty.lastChar(), 0);
    EXPECT_EQ(empty.charAt(0), 0);
    EXPECT_EQ(sb.charAt(-1), 0);
    EXPECT_EQ(sb.lastChar(), 'd');
}

// intValue reads an optional sign and leading digits and stops at the first non-digit. It gives 0
// when no digit comes first, as with a leading space, and 2147483648 wraps to INT32_MIN.
TEST(StringBuffer, IntValue) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"-0012x", -12},           {"", 0},    {" 7", 0}, {"+42", 42},
        {"2147483648", INT32_MIN}, {"abc", 0}, {"-", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StringBuffer(c.text).intValue(), c.value) << c.text;
}

// takeFrom moves the whole block, capacity included. The source is left empty with a fresh block
// the size of its increment, 64 here.
TEST(StringBuffer, TakeFrom) {
    StringBuffer source(64);
    source.append("payload");
    StringBuffer target("old");
    ASSERT_TRUE(target.takeFrom(source));
    EXPECT_EQ(str(target), "payload");
    EXPECT_EQ(target.capacity(), 64);
    EXPECT_EQ(source.getSize(), 0);
    EXPECT_EQ(source.capacity(), 64);  // a fresh block of its increment
    StringBuffer empty;
    ASSERT_TRUE(target.takeFrom(empty));
    EXPECT_EQ(target.getSize(), 0);
}

// With every allocation failing, each growing call reports failure, replaceAll reports zero and
// createNew returns null.
TEST(StringBuffer, AllocationFailureLeavesTheStringUnchanged) {
    StringBuffer sb("abc");
    {
        AllocFailure failAll;
        EXPECT_FALSE(sb.append("defghijk"));
        EXPECT_FALSE(sb.appendN("xyz", 3));
        EXPECT_FALSE(sb.appendCharN('x', 5));
        EXPECT_FALSE(sb.prepend("zz"));
        EXPECT_FALSE(sb.setString("a much longer text than before"));
        EXPECT_EQ(sb.replaceAll("b", "B"), 0);
        EXPECT_EQ(StringBuffer::createNew("x"), nullptr);
        StringBuffer fallback;  // neither 202 nor 4 bytes: the static empty text
        EXPECT_EQ(fallback.capacity(), 1);
        EXPECT_EQ(fallback.getSize(), 0);
    }
    // The original 4-byte block and its text survive all the failed calls.
    EXPECT_EQ(str(sb), "abc");
    EXPECT_EQ(sb.capacity(), 4);
    {
        AllocFailure failLarge(0, 5);  // 202 bytes cannot be had, 4 can
        StringBuffer small;
        EXPECT_EQ(small.capacity(), 4);
        EXPECT_TRUE(small.append("ab"));
    }
}

// Placement new plus an explicit destructor call leave the storage readable, so the later call can
// detect the destroyed state and abort with a message naming StringBuffer.
TEST(StringBufferDeathTest, UseAfterDestructionStopsTheProcess) {
    alignas(StringBuffer) unsigned char storage[sizeof(StringBuffer)];
    auto* sb = new (storage) StringBuffer("gone");
    sb->~StringBuffer();
    EXPECT_DEATH(sb->getSize(), "StringBuffer");
}

}  // namespace
