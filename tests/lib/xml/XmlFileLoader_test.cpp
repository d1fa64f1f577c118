// Loading XML files: the encoding comes from a byte-order mark or the
// declaration and the text is converted to UTF-8. The fixtures were made
// with iconv from one UTF-8 text (tests/fixtures/xml/README).
#include "xml/XmlFileLoader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/DataBuffer.h"
#include "log/Logger.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

// QV_TEST_FIXTURES comes from the build, and each name is appended under its xml folder.
std::string fixture(const char* name) { return std::string(QV_TEST_FIXTURES "/xml/") + name; }

// The expected UnzipDir text after conversion, shared by every fixture but the windows-1251 one.
const char kUber[] =
    "C:\\Temp\\\xC3\x9C"
    "ber \xE2\x82\xAC";

TEST(XmlFileLoader, EncodingsConvertToUtf8) {
    struct Case {
        const char* file;
        const char* unzipDir;
        const char* declared;  // after loading; null: no declaration
    };
    // declared is what getDeclaredEncoding reports after loading. Files read through a byte-order
    // mark report "utf-8", the others keep their own declared name and its letter case, and the
    // undeclared file reports none.
    const Case cases[] = {
        {"utf16le-bom.xml", kUber, "utf-8"},
        {"utf16be-bom.xml", kUber, "utf-8"},
        {"utf8-bom.xml", kUber, "utf-8"},
        {"iso-8859-1.xml", kUber, "iso-8859-1"},
        {"utf8-declared.xml", kUber, "UTF-8"},
        {"windows-1251.xml", "C:\\Temp\\\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         "Windows-1251"},
        {"undeclared.xml", kUber, nullptr},
    };
    for (const Case& c : cases) {
        // A null log is accepted.
        TreeNode* root = loadXmlFile(fixture(c.file).c_str(), nullptr);
        ASSERT_NE(root, nullptr) << c.file;
        EXPECT_STREQ(root->getTag(), "SfxConfig") << c.file;
        TreeNode* dir = root->firstChildWithTag("UnzipDir");
        ASSERT_NE(dir, nullptr) << c.file;
        EXPECT_STREQ(dir->getContent(), c.unzipDir) << c.file;
        StringBuffer declared;
        if (c.declared) {
            EXPECT_TRUE(root->getDeclaredEncoding(declared)) << c.file;
            EXPECT_STREQ(declared.getString(), c.declared) << c.file;
        } else {
            EXPECT_FALSE(root->getDeclaredEncoding(declared)) << c.file;
        }
        root->deleteDocument();
    }
}

TEST(XmlFileLoader, PrepareLeavesUtf8AloneAndFailsOnNothing) {
    DataBuffer empty;
    // Empty input is the one case that fails.
    EXPECT_FALSE(prepareXmlBytes(empty, nullptr));
    struct Case {
        const char* in;
        const char* out;
    };
    // Every row succeeds, and only byte-order marks change the bytes. An upper-case declaration
    // with blanks around '=', no declaration, an unclosed or empty name, and charsets the
    // converter does not serve all leave the text as it was. A UTF-8 mark is stripped, and a mark
    // with nothing after it leaves empty output.
    const Case cases[] = {
        {"<?XML ENCODING = \"Utf-8\"?><a>\xC3\x9C</a>",
         "<?XML ENCODING = \"Utf-8\"?><a>\xC3\x9C</a>"},
        {"<a>\xC3\x9C</a>", "<a>\xC3\x9C</a>"},
        {"<?xml encoding=\"latin1?><a/>", "<?xml encoding=\"latin1?><a/>"},  // no closing quote
        {"<?xml encoding=\"\"?><a>\xC3\x9C</a>", "<?xml encoding=\"\"?><a>\xC3\x9C</a>"},
        // A charset the converter does not serve keeps the bytes.
        {"<?xml encoding=\"no-such-charset\"?><a>\xC3\x9C</a>",
         "<?xml encoding=\"no-such-charset\"?><a>\xC3\x9C</a>"},
        {"<?xml encoding=\"euc-tw\"?><a/>", "<?xml encoding=\"euc-tw\"?><a/>"},
        {"\xFF\xFE", ""},  // a byte-order mark alone
        {"\xEF\xBB\xBF<a/>", "<a/>"},
    };
    for (const Case& c : cases) {
        DataBuffer bytes;
        // std::string(c.in).size() stops at the first NUL byte, which none of the inputs contains.
        bytes.append(c.in, static_cast<uint32_t>(std::string(c.in).size()));
        EXPECT_TRUE(prepareXmlBytes(bytes, nullptr)) << c.in;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize()),
                  c.out)
            << c.in;
    }
}

TEST(XmlFileLoader, MissingFileFailsWithALoggedError) {
    Logger log;
    // A missing file returns null and writes to the given log.
    EXPECT_EQ(loadXmlFile(fixture("does-not-exist.xml").c_str(), &log), nullptr);
    StringBuffer text;
    log.logAsText(text);
    EXPECT_TRUE(text.getSize() > 0);
}

TEST(XmlFileLoader, FacadeTakesShortXmlNameAsFile) {
    const char* name = "qv-loadxml-facade.tmp.XML";
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<cfg><k>v</k></cfg>", f);
    std::fclose(f);
    ClsXml x;
    // LoadXml trims the blanks and CR LF, and because the short remainder ends in ".XML" it opens
    // it as a file relative to the working directory.
    EXPECT_TRUE(x.LoadXml("  qv-loadxml-facade.tmp.XML \r\n"));
    EXPECT_STREQ(x.GetChildText("k"), "v");
    std::remove(name);
    // Gone now: the load fails and the document stays.
    EXPECT_FALSE(x.LoadXml(name));
    EXPECT_STREQ(x.GetChildText("k"), "v");
}

}  // namespace
