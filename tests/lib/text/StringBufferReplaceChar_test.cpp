#include <gtest/gtest.h>

#include "text/AnsiCodePage.h"
#include "text/StringBuffer.h"

namespace {

TEST(StringBufferReplaceChar, KeepsMultiByteSequencesWhole) {
    ASSERT_EQ(qv::ansiCodePage(), 1252);
    const struct {
        const char* in;
        char from, to;
        const char* out;
    } cases[] = {
        {"a/b/c", '/', '\\', "a\\b\\c"},
        {"C:/d\xC3\xA9j\xC3\xA0/x", '/', '\\', "C:\\d\xC3\xA9j\xC3\xA0\\x"},
        // 0xA9 is a continuation byte of é and ©'s 1252 byte: the character
        // ©, absent here, is what would be replaced, never the byte.
        {"d\xC3\xA9j", '\xA9', '_', "d\xC3\xA9j"},
        {"\xC2\xA9 x", '\xA9', '_', "_ x"},
        {"no slash \xC3\xA9", '/', '\\', "no slash \xC3\xA9"},
        {"\xE2\x82\xAC/", '/', '\x80', "\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        StringBuffer sb(c.in);
        EXPECT_TRUE(sb.replaceChar(c.from, c.to));
        EXPECT_STREQ(sb.getString(), c.out) << c.in;
    }
}

}  // namespace
