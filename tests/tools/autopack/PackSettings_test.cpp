// The settings autopack writes: the table of known keys against
// docs/settings.md, and each way a document or a --set value is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PackSettings.h"
#include "SettingKeys.h"
#include "TempDir.h"

namespace {

// Reads the whole of docs/settings.md into a string. If the file cannot be opened, the text is
// empty, keyRows finds no rows, and the row-count assertion in the table test fails.
std::string documentedSettings() {
#ifdef _WIN32
    std::ifstream in(std::string("Z:") + QV_SOURCE_DIR "/docs/settings.md");
#else
    std::ifstream in(QV_SOURCE_DIR "/docs/settings.md");
#endif
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Strips blanks from both ends, but only the space character, not tabs. For example "  `ShowMain`
// " gives "`ShowMain`". A string that is empty or all blanks gives "". The substr length is last
// non-blank + 1 - first non-blank.
std::string trimmed(const std::string& s) {
    const size_t begin = s.find_first_not_of(' ');
    return begin == std::string::npos ? "" : s.substr(begin, s.find_last_not_of(' ') + 1 - begin);
}

// The cells of each table row "| `Key` | type | default | meaning |".
std::vector<std::vector<std::string>> keyRows(const std::string& markdown) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(markdown);
    for (std::string line; std::getline(lines, line);) {
        // Only rows whose first cell opens with a backtick are key rows. The header row and the
        // "|---|" separator row start otherwise, so they are skipped.
        if (line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        // Starting after the leading bar, each cell is the text between two consecutive bars, so
        // "| `A` | bool | 0 | m |" gives four cells. Text after the last bar is dropped, and a bar
        // inside a cell would split that cell in two.
        size_t start = 1;
        for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            cells.push_back(trimmed(line.substr(start, bar - start)));
        rows.push_back(cells);
    }
    return rows;
}

// Row i must describe kSettingKeys[i], so the document must keep the code's order as well as its
// contents. The count is asserted first so that rows[i] is never indexed past the end.
TEST(SettingKeysTest, TheDocumentedTableIsTheCodesTable) {
    const auto rows = keyRows(documentedSettings());
    ASSERT_EQ(rows.size(), kSettingKeyCount) << "rows in docs/settings.md";
    for (size_t i = 0; i < kSettingKeyCount; ++i) {
        const SettingKey& key = kSettingKeys[i];
        ASSERT_EQ(rows[i].size(), 4u) << key.name;
        EXPECT_EQ(rows[i][0], "`" + std::string(key.name) + "`");
        EXPECT_EQ(rows[i][1], settingTypeName(key.type)) << key.name;
        // A key whose default is the empty string is documented with the word "absent" instead of
        // an empty cell.
        EXPECT_EQ(rows[i][2], *key.defaultValue ? key.defaultValue : "absent") << key.name;
        EXPECT_EQ(rows[i][3], key.meaning) << key.name;
    }
}

// The typed names cover a wrong case, swapped letters, a doubled letter and missing letters.
// "Clean" is two letters short of "Cleanup" and "SetupArgs" is three short of "SetupExeArgs", yet
// each must still map to that key.
TEST(SettingKeysTest, TheNearestKeyIsTheOneFewestEditsAway) {
    const struct {
        const char* typed;
        const char* nearest;
    } cases[] = {
        {"showmain", "ShowMain"},          {"ShowMian", "ShowMain"}, {"SetupExee", "SetupExe"},
        {"Unzipdir", "UnzipDir"},          {"Clean", "Cleanup"},     {"SetupArgs", "SetupExeArgs"},
        {"ProgressWidht", "ProgressWidth"}};
    for (const auto& c : cases) EXPECT_STREQ(nearestSettingKey(c.typed).name, c.nearest) << c.typed;
}

class PackSettingsTest : public ::testing::Test {
protected:
    // Builds the document; on failure returns the reason prefixed with "!".
    std::string build(const char* document,
                      std::vector<std::pair<std::string, std::string>> values) {
        // A null document means no configPath is set at all, so only the defaults and the values
        // are used.
        SettingsChoice choice;
        if (document) {
            // The document text is written into the test's own temporary directory, and its path
            // is handed over in UTF-8.
            writeFile(m_dir / "settings.xml", document);
            choice.configPath = utf8(m_dir / "settings.xml");
        }
        choice.values = std::move(values);
        std::string xml, error;
        // The "!" prefix cannot be confused with a successful result, which starts with "<?xml" as
        // the layering test checks.
        if (!buildSettingsXml(choice, xml, error)) return "!" + error;
        // A successful build must also leave the error string untouched.
        EXPECT_TRUE(error.empty());
        return xml;
    }
    TempDir m_dir;
};

TEST_F(PackSettingsTest, RefusesUnknownKeysWrongTypesAndKeysThatDoNothing) {
    const struct {
        const char* what;
        const char* document;  // null: none
        std::vector<std::pair<std::string, std::string>> values;
        const char* reason;  // a part of the one-line message
    } cases[] = {
        {"unknown key",
         nullptr,
         {{"ShowMian", "0"}},
         "unknown setting 'ShowMian' (did you mean ShowMain?)"},
        {"key with blanks", nullptr, {{" ShowMain", "0"}}, "did you mean ShowMain?"},
        {"boolean as a word", nullptr, {{"ShowMain", "true"}}, "ShowMain takes 0 or 1, not 'true'"},
        {"boolean with a blank", nullptr, {{"Cleanup", " 1"}}, "Cleanup takes 0 or 1"},
        {"boolean 2", nullptr, {{"AutoTemp", "2"}}, "AutoTemp takes 0 or 1"},
        {"integer with a unit",
         nullptr,
         {{"MainWidth", "400px"}},
         "MainWidth takes a whole number"},
        {"empty integer", nullptr, {{"MainHeight", ""}}, "MainHeight takes a whole number"},
        {"integer too large",
         nullptr,
         {{"FinWidth", "99999999999"}},
         "FinWidth takes a whole number"},
        {"DeleteAfterSetup", nullptr, {{"DeleteAfterSetup", "1"}}, "Cleanup=1"},
        {"IconFile", nullptr, {{"IconFile", "a.ico"}}, "--icon"},
        {"Encryption", nullptr, {{"Encryption", "1"}}, "autopack writes Encryption itself"},
        {"KeyLength", nullptr, {{"KeyLength", "256"}}, "autopack writes KeyLength itself"},
        {"not XML", "ShowMain=0", {}, "is not a well-formed XML document"},
        {"a file name", "other.xml", {}, "is not a well-formed XML document"},
        {"unclosed", "<SfxConfig><ShowMain>0</ShowMain>", {}, "is not a well-formed XML document"},
        {"another root",
         "<Settings><ShowMain>0</ShowMain></Settings>",
         {},
         "root element SfxConfig"},
        {"unknown key in the file",
         "<SfxConfig><ShowMian>0</ShowMian></SfxConfig>",
         {},
         "did you mean ShowMain?"},
        {"word in the file",
         "<SfxConfig><ShowFin>yes</ShowFin></SfxConfig>",
         {},
         "ShowFin takes 0 or 1"},
        {"key twice",
         "<SfxConfig><ShowFin>1</ShowFin><ShowFin>0</ShowFin></SfxConfig>",
         {},
         "given twice"},
        {"nested", "<SfxConfig><SetupExe><a/></SetupExe></SfxConfig>", {}, "holds elements"},
        {"DeleteAfterSetup in the file",
         "<SfxConfig><DeleteAfterSetup>1</DeleteAfterSetup></SfxConfig>",
         {},
         "Cleanup=1"},
    };
    for (const auto& c : cases) {
        const std::string got = build(c.document, c.values);
        // Asserted non-empty before got[0] is read, so that an empty result cannot index past the
        // end.
        ASSERT_FALSE(got.empty()) << c.what;
        EXPECT_EQ(got[0], '!') << c.what << ": accepted as " << got;
        // Each case's reason must appear somewhere in the message. It is only a part of the
        // message, so wording around it may change.
        EXPECT_NE(got.find(c.reason), std::string::npos) << c.what << ": " << got;
        // Every refusal, whether from the document or from a value, must fit on one line.
        EXPECT_EQ(got.find('\n'), std::string::npos) << c.what << ": " << got;
    }
}

TEST_F(PackSettingsTest, TheDocumentIsLaidOverTheDefaultsAndEachSetOverBoth) {
    // The document's SetupExe a.exe is overridden by the value b.exe. The document's
    // DeleteAfterSetup 0 and the empty IconFile are accepted, though 1 and a file name are refused
    // in the test above. A negative MainWidth counts as a whole number.
    const std::string xml = build(
        "<?xml version=\"1.0\"?><SfxConfig><ShowMain>0</ShowMain><SetupExe>a.exe</SetupExe>"
        "<DeleteAfterSetup>0</DeleteAfterSetup><MainWidth>-5</MainWidth></SfxConfig>",
        {{"SetupExe", "b.exe"}, {"ShowFin", "1"}, {"IconFile", ""}});
    // rfind with position 0 only matches at the start, so this checks that the result begins with
    // the XML declaration.
    ASSERT_NE(xml.rfind("<?xml", 0), std::string::npos) << xml;
    for (const char* element :
         {"<AutoTemp>0</AutoTemp>", "<ShowMain>0</ShowMain>", "<ShowFin>1</ShowFin>",
          "<ShowProgress>1</ShowProgress>", "<WaitForSetup>1</WaitForSetup>",
          "<SetupExe>b.exe</SetupExe>", "<MainWidth>-5</MainWidth>"})
        EXPECT_NE(xml.find(element), std::string::npos) << element << " in " << xml;
    // No trace of the overridden SetupExe value may remain.
    EXPECT_EQ(xml.find("a.exe"), std::string::npos) << xml;
    // ShowMain's default 1 must have been replaced by the document's 0, not written alongside it.
    EXPECT_EQ(xml.find("<ShowMain>1"), std::string::npos) << xml;
}

}  // namespace
