/*
 * Checks how payload entry names become relative paths. A table of names is run through
 * EntryPath::assign under both Windows and POSIX rules, and each result is compared with the
 * expected '\'-joined path or refusal text. The file also checks which rules nameRulesFor picks on
 * each platform, and walks an assigned path with nextPathComponent. The outcome helper folds
 * success and refusal into one string, so each row holds one expected value per rule set.
 */
#include "payload/EntryPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What an entry name becomes under each set of rules: the relative path
// (components joined by '\'), or the start of the reason it is refused.
struct Case {
    // The name as the payload records it; it may mix '/' and '\' and hold control characters.
    const char* name;
    const char* windows;
    const char* posix;
};

// Returns the joined path, or "refused: " followed by the reason; reason is read only when assign
// fails.
std::string outcome(const char* name, NameRules rules) {
    EntryPath path;
    const char* reason = nullptr;
    if (!path.assign(StringBuffer(name), reason, rules)) return std::string("refused: ") + reason;
    return path.text().getString();
}

TEST(EntryPathTest, NamesUnderWindowsAndPosixRules) {
    const Case cases[] = {
        {"dir/sub\\file.txt", "dir\\sub\\file.txt", "dir\\sub\\file.txt"},
        {"a//b\\\\c", "a\\b\\c", "a\\b\\c"},
        {"an:b*c?d\"e<f>g|h", "an_b_c_d_e_f_g_h", "an:b*c?d\"e<f>g|h"},
        {"con", "_con", "con"},
        {"sub\\LPT1.txt", "sub\\_LPT1.txt", "sub\\LPT1.txt"},
        {"trailing. ", "trailing", "trailing. "},
        {"c:relative", "refused: the name begins with a drive", "c:relative"},
        {"ctl\x01\x1b.txt", "ctl__.txt", "ctl__.txt"},
        {"line\r\nbreak", "linebreak", "linebreak"},
        {"", "refused: the name is empty", "refused: the name is empty"},
        {"\\\\server\\share", "refused: the name is an absolute path",
         "refused: the name is an absolute path"},
        {"/etc/passwd", "refused: the name is an absolute path",
         "refused: the name is an absolute path"},
        {"a\\..\\..\\b", "refused: the name has a \".\" or \"..\" component",
         "refused: the name has a \".\" or \"..\" component"},
        {"a\\. .\\b", "refused: the name has a \".\" or \"..\" component",
         "refused: the name has a \".\" or \"..\" component"},
        {"\t/x", "refused: the name is an absolute path", "refused: the name is an absolute path"},
        {"\n..\\x", "refused: the name has a \".\" or \"..\" component",
         "refused: the name has a \".\" or \"..\" component"},
    };
    // Running each name under both rule sets shows where they differ: device names, characters
    // Windows forbids, trailing dots and spaces, and a drive prefix.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.name, NameRules::kWindows), c.windows);
        EXPECT_EQ(outcome(c.name, NameRules::kPosix), c.posix);
    }
}

// The Windows programs use the Windows rules whatever the payload records;
// the Linux program the POSIX rules for a payload made for it.
TEST(EntryPathTest, RulesFollowThePayloadOnlyWhereTheSystemCanMakeTheNames) {
    EXPECT_EQ(nameRulesFor(false), NameRules::kWindows);
#ifdef _WIN32
    EXPECT_EQ(nameRulesFor(true), NameRules::kWindows);
#else
    EXPECT_EQ(nameRulesFor(true), NameRules::kPosix);
#endif
}

TEST(EntryPathTest, ComponentsWalkedInOrder) {
    EntryPath path;
    const char* reason = nullptr;
    ASSERT_TRUE(path.assign(StringBuffer("one/two\\three"), reason));
    EXPECT_EQ(path.componentCount(), 3);
    std::vector<std::string> parts;
    StringBuffer part;
    // nextPathComponent moves offset past each component it puts in part; the loop ends when it
    // returns false.
    for (int offset = 0; nextPathComponent(path.text(), offset, part);)
        parts.push_back(part.getString());
    EXPECT_EQ(parts, (std::vector<std::string>{"one", "two", "three"}));
}

}  // namespace
