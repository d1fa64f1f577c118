#include "text/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

#include "AllocFailure.h"
#include "text/StringBuffer.h"

namespace {

std::string shown(const std::string& text, bool keepLineBreaks) {
    StringBuffer out("> ");
    EXPECT_TRUE(appendTerminalText(out, text.c_str(), keepLineBreaks)) << text;
    return std::string(out.getString(), out.getSize());
}

TEST(TerminalText, EscapesControlCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string oneLine;       // keepLineBreaks false
        std::string severalLines;  // keepLineBreaks true
    } cases[] = {
        {"plain", "a.txt", "> a.txt", "> a.txt"},
        {"empty", "", "> ", "> "},
        {"repaint", "x\x1b[2K\rAll files extracted successfully",
         "> x\\x1b[2K\\rAll files extracted successfully",
         "> x\\x1b[2K\\rAll files extracted successfully"},
        {"line breaks", "one\r\ntwo\nthree\r", "> one\\r\\ntwo\\nthree\\r", "> one\ntwo\nthree\\r"},
        {"CR before CR LF", "a\r\r\nb", "> a\\r\\r\\nb", "> a\\r\nb"},
        {"other C0", std::string("\x01\x07\x08\t\x0b\x0c\x1f", 7),
         "> \\x01\\x07\\x08\\t\\x0b\\x0c\\x1f", "> \\x01\\x07\\x08\\t\\x0b\\x0c\\x1f"},
        {"DEL and blank", "\x7f ~", "> \\x7f ~", "> \\x7f ~"},
        // U+0080, U+009B (the one-character control sequence introducer),
        // U+009F; U+00A0 and U+00E9 are letters and stay.
        {"C1",
         "\xc2\x80\xc2\x9b"
         "31m\xc2\x9f\xc2\xa0\xc3\xa9",
         "> \\u0080\\u009b31m\\u009f\xc2\xa0\xc3\xa9",
         "> \\u0080\\u009b31m\\u009f\xc2\xa0\xc3\xa9"},
        // Other scripts and bytes that are not UTF-8 pass unchanged; a lead
        // byte at the end has nothing to combine with.
        {"non-ASCII", "\xd0\x9f\xe6\x97\xa5\xf0\x9f\x98\x80\x9b\xc2",
         "> \xd0\x9f\xe6\x97\xa5\xf0\x9f\x98\x80\x9b\xc2",
         "> \xd0\x9f\xe6\x97\xa5\xf0\x9f\x98\x80\x9b\xc2"},
        {"backslashes", "C:\\dir\\x1b", "> C:\\dir\\x1b", "> C:\\dir\\x1b"},
    };
    // With keepLineBreaks on, LF and CR LF become a real LF, and only the CR directly before an LF
    // is absorbed; a lone or trailing CR stays escaped.
    for (const Case& c : cases) {
        EXPECT_EQ(shown(c.text, false), c.oneLine) << c.name;
        EXPECT_EQ(shown(c.text, true), c.severalLines) << c.name;
    }
}

TEST(TerminalText, NullTextAppendsNothing) {
    StringBuffer out("kept");
    // Null text appends nothing and still reports success.
    EXPECT_TRUE(appendTerminalText(out, nullptr, true));
    EXPECT_STREQ(out.getString(), "kept");
}

TEST(TerminalText, AllocationFailureLeavesTheOutputUnchanged) {
    StringBuffer out("kept");
    // Failed growth returns false and leaves the output at its old text, not a partial append.
    AllocFailure failAll;
    EXPECT_FALSE(
        appendTerminalText(out, "a\x1b[31m longer text than the output has room for", false));
    EXPECT_STREQ(out.getString(), "kept");
}

}  // namespace
