#include "ExtractionDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "text/StringBuffer.h"

namespace {

TEST(ExtractionDriverTest, RunsOfBackslashesBecomeOne) {
    const std::string longRun(5000, '\\');
    const struct {
        const char* text;
        const char* collapsed;
    } cases[] = {
        {"C:\\\\dir\\\\\\\\sub\\", "C:\\dir\\sub\\"},
        {"\\\\server\\\\share\\\\x", "\\\\server\\share\\x"},
        {"\\\\\\\\server\\share", "\\\\server\\share"},
        {"\\single", "\\single"},
        {"plain", "plain"},
        {"", ""},
        {longRun.c_str(), "\\\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text).substr(0, 40));
        StringBuffer text(c.text);
        collapseBackslashes(text);
        EXPECT_STREQ(text.getString(), c.collapsed);
    }
}

#ifndef _WIN32
// The name is the temporary file's without its ".tmp", also where a folder
// above holds a dot: nothing of the folder's own name is cut off.
TEST(ExtractionDriverTest, TempDirNameLosesOnlyTheExtension) {
    TempDir dir;
    const std::string dotted = utf8(dir / "user.name");
    ASSERT_TRUE(std::filesystem::create_directory(dir / "user.name"));
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    setenv("TMPDIR", dotted.c_str(), 1);
    StringBuffer name;
    const bool made = makeTempDirName(name);
    if (saved)
        setenv("TMPDIR", previous.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_TRUE(made);
    // The programs speak of paths in the Windows form.
    std::string text = name.getString();
    for (char& c : text)
        if (c == '\\') c = '/';
    const std::string prefix = dotted + "/qvz_";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    EXPECT_EQ(text.size(), prefix.size() + 4) << text;
    EXPECT_EQ(text.find('.', dotted.size()), std::string::npos) << text;
}
#endif

}  // namespace
