/*
 * Tests SfxConfig, a settings document whose root element holds one element per setting. A fresh
 * object holds a fixed default document. loadXml replaces that document as a whole, or leaves it
 * as it was when the input is no document. The getters read an element's text as text, boolean or
 * integer. The setters rewrite the first matching element or append a new one, and getXml writes
 * the result with CRLF line ends and four-space indents.
 */
#include "request/SfxConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "text/XString.h"

namespace {

// A getXml failure is recorded but does not stop the test; the string still comes back for
// comparison.
std::string xmlOf(SfxConfig& config) {
    XString out;
    EXPECT_TRUE(config.getXml(out));
    return out.getUtf8();
}

// The output is seeded with a non-empty value so that a missing key is distinguishable: getText
// returning false and emptying the output gives "<absent>", while returning false but leaving
// "stale" gives "<absent but not cleared>".
std::string textOf(SfxConfig& config, const char* key) {
    XString out;
    out.setFromUtf8("stale");
    bool present = config.getText(key, out);
    std::string value = out.getUtf8();
    return present ? value : (value.empty() ? "<absent>" : "<absent but not cleared>");
}

// The exact bytes a default-constructed config writes, including the declaration, CRLFs and
// indentation; the failed-load test reuses it to show that nothing changed.
const char kDefaults[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<SfxConfig>\r\n"
    "    <AutoTemp>0</AutoTemp>\r\n"
    "    <DeleteAfterSetup>0</DeleteAfterSetup>\r\n"
    "    <ShowFin>0</ShowFin>\r\n"
    "    <ShowMain>1</ShowMain>\r\n"
    "    <ShowProgress>1</ShowProgress>\r\n"
    "    <WaitForSetup>1</WaitForSetup>\r\n"
    "    <Encryption>0</Encryption>\r\n"
    "    <KeyLength>128</KeyLength>\r\n"
    "</SfxConfig>\r\n";

TEST(SfxConfig, DefaultDocument) {
    SfxConfig config;
    EXPECT_EQ(xmlOf(config), kDefaults);
    EXPECT_TRUE(config.getBool("ShowMain"));
    EXPECT_FALSE(config.getBool("AutoTemp"));
    EXPECT_EQ(config.getInt("KeyLength"), 128);
    EXPECT_EQ(textOf(config, "SetupExe"), "<absent>");
}

// The loaded document has no ShowMain, so getText on it is absent and the getters give false and
// 0: defaults are not merged into a loaded document.
TEST(SfxConfig, LoadedDocumentReplacesEveryDefault) {
    SfxConfig config;
    ASSERT_TRUE(config.loadXml(
        "<SfxConfig><SetupExe>setup.exe</SetupExe><UnzipDir>%TEMP%\\x</UnzipDir></SfxConfig>"));
    for (const char* key : {"ShowMain", "ShowProgress", "WaitForSetup", "AutoTemp"})
        EXPECT_FALSE(config.getBool(key)) << key;
    EXPECT_EQ(config.getInt("KeyLength"), 0);
    EXPECT_EQ(textOf(config, "SetupExe"), "setup.exe");
    EXPECT_EQ(textOf(config, "UnzipDir"), "%TEMP%\\x");
    EXPECT_EQ(textOf(config, "ShowMain"), "<absent>");
}

// In every case getBool equals getInt != 0. The integer reading takes an optional sign and digits
// and ignores trailing text ("1 " gives 1). A leading blank or a word ("true", " 1") gives 0.
TEST(SfxConfig, BooleanAndIntegerReadings) {
    struct Case {
        const char* value;
        bool asBool;
        int asInt;
    };
    const Case cases[] = {{"1", true, 1},   {"true", false, 0}, {"yes", false, 0},
                          {" 1", false, 0}, {"01", true, 1},    {"2", true, 2},
                          {"-1", true, -1}, {"0", false, 0},    {"256", true, 256},
                          {"", false, 0},   {"1 ", true, 1},    {"+1", true, 1}};
    // A fresh config per case, so no earlier setText carries over.
    for (const Case& c : cases) {
        SfxConfig config;
        ASSERT_TRUE(config.setText("ShowMain", c.value));
        EXPECT_EQ(config.getBool("ShowMain"), c.asBool) << "'" << c.value << "'";
        EXPECT_EQ(config.getInt("ShowMain"), c.asInt) << "'" << c.value << "'";
    }
    // In a loaded document the parser drops blanks around element text; a
    // CDATA section keeps them.
    SfxConfig loaded;
    // The CDATA " 1" keeps its blank and reads false like the " 1" case above, while " 1 " in
    // plain text is trimmed to "1" and reads true.
    ASSERT_TRUE(
        loaded.loadXml("<SfxConfig><ShowMain>true</ShowMain><ShowFin><![CDATA[ 1]]></ShowFin>"
                       "<AutoTemp> 1 </AutoTemp></SfxConfig>"));
    EXPECT_FALSE(loaded.getBool("ShowMain"));
    EXPECT_FALSE(loaded.getBool("ShowFin"));
    EXPECT_TRUE(loaded.getBool("AutoTemp"));
}

// Neither plain text nor a comment-only input with no root element is accepted, and both leave the
// previous contents: first the defaults, then the loaded ShowFin of 1.
TEST(SfxConfig, FailedLoadKeepsCurrentSettings) {
    SfxConfig config;
    EXPECT_FALSE(config.loadXml("not a settings document"));
    EXPECT_EQ(xmlOf(config), kDefaults);
    ASSERT_TRUE(config.loadXml("<SfxConfig><ShowFin>1</ShowFin></SfxConfig>"));
    EXPECT_FALSE(config.loadXml("<!-- only a comment -->"));
    EXPECT_TRUE(config.getBool("ShowFin"));
}

// getXml writes its own declaration with an encoding even though the loaded one had none. New keys
// are appended in call order, and UTF-8 bytes round-trip unchanged.
TEST(SfxConfig, WritesAfterLoadingShowInGetXml) {
    SfxConfig config;
    ASSERT_TRUE(config.loadXml(
        "<?xml version=\"1.0\"?><SfxConfig><Cleanup>0</Cleanup><ShowFin>1</ShowFin></SfxConfig>"));
    ASSERT_TRUE(config.setBool("Cleanup", true));  // replaces the existing element
    ASSERT_TRUE(config.setBool("Verbose", true));  // appended as the last child
    ASSERT_TRUE(config.setText(" UnzipDir ", "C:\\Temp\\\xC3\x9C"));  // key trimmed
    ASSERT_TRUE(config.setInt("MainWidth", -40));
    EXPECT_EQ(xmlOf(config),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
              "<SfxConfig>\r\n"
              "    <Cleanup>1</Cleanup>\r\n"
              "    <ShowFin>1</ShowFin>\r\n"
              "    <Verbose>1</Verbose>\r\n"
              "    <UnzipDir>C:\\Temp\\\xC3\x9C</UnzipDir>\r\n"
              "    <MainWidth>-40</MainWidth>\r\n"
              "</SfxConfig>\r\n");
    EXPECT_EQ(textOf(config, "UnzipDir"), "C:\\Temp\\\xC3\x9C");
    XString dir;
    dir.setFromUtf8("D:\\out");
    // The same write through the overload that takes an XString.
    ASSERT_TRUE(config.setText("DefaultDir", dir));
    EXPECT_EQ(textOf(config, "DefaultDir"), "D:\\out");
}

// With duplicate elements, reads and writes both use the first, so after setBool the two elements
// agree only by coincidence of value.
TEST(SfxConfig, FirstOfTwoElementsWins) {
    SfxConfig config;
    ASSERT_TRUE(config.loadXml("<SfxConfig><ShowFin>0</ShowFin><ShowFin>1</ShowFin></SfxConfig>"));
    EXPECT_FALSE(config.getBool("ShowFin"));
    ASSERT_TRUE(config.setBool("ShowFin", true));
    EXPECT_TRUE(config.getBool("ShowFin"));
    // The write went to the first element; the second is untouched.
    EXPECT_EQ(xmlOf(config),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SfxConfig>\r\n"
              "    <ShowFin>1</ShowFin>\r\n    <ShowFin>1</ShowFin>\r\n</SfxConfig>\r\n");
}

}  // namespace
