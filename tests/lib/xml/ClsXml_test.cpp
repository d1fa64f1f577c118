/*
 * Exercises ClsXml, which owns one document tree and its own log, by reading back the text from
 * GetXml and the log from GetLogText. The tests cover when LoadXml replaces the held document and
 * when it keeps it, and parse troubles in the log. They also cover the child getters and setters,
 * cleanup of the declared encoding, a document shared with another holder, calls after
 * ReleaseDocument, allocation failure in AddChildElement, and saving the log as XML. Written text
 * always uses CR LF line ends and four-space indentation.
 */
#include "xml/ClsXml.h"

#include <gtest/gtest.h>

#include <string>

#include "AllocFailure.h"
#include "TempDir.h"
#include "xml/TreeNode.h"

namespace {

// The buffer starts as "stale", so each comparison also proves that GetXml replaces the buffer's
// contents rather than appending to them.
std::string xmlOf(ClsXml& x) {
    StringBuffer out("stale");
    EXPECT_TRUE(x.GetXml(out));
    return out.getString();
}

std::string logOf(ClsXml& x) {
    StringBuffer out;
    x.GetLogText(out);
    return out.getString();
}

TEST(ClsXml, NewObjectIsAnUnnamedElementWithUtf8Declaration) {
    ClsXml x;
    // A fresh object already holds a document: a utf-8 declaration and an empty root named
    // "unnamed", written self-closed.
    EXPECT_EQ(xmlOf(x), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<unnamed />\r\n");
}

TEST(ClsXml, LoadXmlReplacesDocumentOnlyWhenAnElementResults) {
    ClsXml x;
    // The declared encoding is written back as given, while the blank before "?>", line ends and
    // indentation come from the writer.
    ASSERT_TRUE(x.LoadXml("<?xml version=\"1.0\" encoding=\"windows-1252\"?><cfg><a>1</a></cfg>"));
    const std::string loaded =
        "<?xml version=\"1.0\" encoding=\"windows-1252\" ?>\r\n<cfg>\r\n    <a>1</a>\r\n</cfg>\r\n";
    EXPECT_EQ(xmlOf(x), loaded);
    struct Case {
        const char* name;
        std::string text;
    };
    // None of these yields an element. The second is 96 + 4 = 100 bytes with no '<', and as its
    // name says it is parsed as text rather than opened as a file.
    const Case failing[] = {
        {"no element", "just text"},
        {"100 bytes without '<' ending in .xml are text, not a file",
         std::string(96, 'a') + ".xml"},
        {"markup only", "<!-- nothing --><?pi?>"},
        {"empty", ""},
    };
    // After each failed load both the written text and a child lookup must still show the first
    // document.
    for (const Case& c : failing) {
        EXPECT_FALSE(x.LoadXml(c.text.c_str())) << c.name;
        EXPECT_EQ(xmlOf(x), loaded) << c.name;
        EXPECT_STREQ(x.GetChildText("a"), "1") << c.name;
    }
}

TEST(ClsXml, ParserTroublesGoToTheObjectsLog) {
    ClsXml x;
    // "</b " has no '>' before the next '<'. The parser still closes b, keeps c and returns true,
    // and only the log records it, indented two spaces per section.
    EXPECT_TRUE(x.LoadXml("<a><b>t</b <c/></a>"));
    EXPECT_EQ(logOf(x),
              "QuiverLog:\r\n"
              "  LoadXml:\r\n"
              "    Error in closing tag\r\n"
              "    error_tag: b\r\n"
              "  --LoadXml\r\n"
              "--QuiverLog\r\n");
    // Each load starts with a cleared log.
    EXPECT_TRUE(x.LoadXml("<a/>"));
    EXPECT_EQ(logOf(x).find("Error"), std::string::npos);
}

TEST(ClsXml, ChildTextIntAndBool) {
    ClsXml x;
    ASSERT_TRUE(
        x.LoadXml("<r><t>hello</t><e/><n>12abc</n><one>1</one><yes>yes</yes><sp> "
                  "1</sp><cd><![CDATA[ 1]]></cd>"
                  "<neg>-3</neg><dup>first</dup><dup>second</dup></r>"));
    EXPECT_STREQ(x.GetChildText("t"), "hello");
    EXPECT_STREQ(x.GetChildText("e"), "");
    EXPECT_EQ(x.GetChildText("missing"), nullptr);
    // Lookup compares tags exactly, so "T" does not find "t", and of the two "dup" children the
    // first wins.
    EXPECT_EQ(x.GetChildText("T"), nullptr);
    EXPECT_STREQ(x.GetChildText("dup"), "first");
    // The parser drops the blank before the 1 in "sp"; inside CDATA it stays.
    struct Case {
        const char* tag;
        int asInt;
        bool asBool;
    };
    // In every row asBool equals asInt != 0. An optional sign and leading digits are read, so
    // "12abc" gives 12, while "yes", the blank kept in CDATA, and an empty or missing child give 0
    // and false.
    const Case cases[] = {{"n", 12, true}, {"one", 1, true},     {"yes", 0, false},
                          {"sp", 1, true}, {"cd", 0, false},     {"neg", -3, true},
                          {"e", 0, false}, {"missing", 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(x.GetChildInt(c.tag), c.asInt) << c.tag;
        EXPECT_EQ(x.GetChildBool(c.tag), c.asBool) << c.tag;
    }
}

TEST(ClsXml, SetChildReplacesOrAppends) {
    ClsXml x;
    ASSERT_TRUE(x.SetTagName("cfg"));
    // The blanks around " a " do not survive: the child is stored as "a", so the later
    // SetChildText("a") replaces it instead of adding a second child.
    ASSERT_TRUE(x.SetChildText(" a ", "x"));
    ASSERT_TRUE(x.SetChildInt("n", -5));
    ASSERT_TRUE(x.SetChildBool("b", true));
    ASSERT_TRUE(x.SetChildText("a", "y&z"));
    ASSERT_TRUE(x.SetChildBool("b", false));
    ASSERT_TRUE(x.SetChildText("n", nullptr));
    // Replacing keeps each child in its first position. "&" is escaped on output, false is stored
    // as "0", and a null text leaves an empty self-closed child.
    EXPECT_EQ(xmlOf(x),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<cfg>\r\n"
              "    <a>y&amp;z</a>\r\n"
              "    <n />\r\n"
              "    <b>0</b>\r\n"
              "</cfg>\r\n");
}

// An inner blank is stored as "_", but lookups use the name as given. So "my key" never matches,
// each set appends a new child, and the underscored name finds the first one.
TEST(ClsXml, TagWithSpaceAddsNewChildEachTime) {
    ClsXml x;
    ASSERT_TRUE(x.SetChildText("my key", "1"));
    ASSERT_TRUE(x.SetChildText("my key", "2"));
    EXPECT_EQ(x.GetChildText("my key"), nullptr);
    EXPECT_EQ(x.currentElement()->childCount(), 2);
    EXPECT_STREQ(x.currentElement()->childAt(1)->getTag(), "my_key");
    EXPECT_STREQ(x.GetChildText("my_key"), "1");
}

TEST(ClsXml, SetDocumentEncodingCleansTheName) {
    ClsXml x;
    // Blanks, the slash, CR LF, angle brackets and inner spaces are stripped before the name goes
    // into the declaration.
    ASSERT_TRUE(x.SetDocumentEncoding(" iso-8859-1/  \r\n"));
    EXPECT_EQ(xmlOf(x), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<unnamed />\r\n");
    ASSERT_TRUE(x.SetDocumentEncoding("<utf 8>"));
    EXPECT_EQ(xmlOf(x), "<?xml version=\"1.0\" encoding=\"utf8\" ?>\r\n<unnamed />\r\n");
}

// x drops its reference when it loads the new document, and the extra reference keeps the old tree
// alive. Reaching zero does not free it, so the test frees it with deleteDocument.
TEST(ClsXml, DocumentLivesWhileAnotherHolderReferencesIt) {
    ClsXml x;
    ASSERT_TRUE(x.LoadXml("<old><a>1</a></old>"));
    TreeNode* old = x.currentElement();
    old->addReference();  // a second holder of the old document
    ASSERT_TRUE(x.LoadXml("<new/>"));
    // Still alive (AddressSanitizer would report any use after free here).
    EXPECT_EQ(old->totalReferences(), 1);
    EXPECT_STREQ(old->firstChildWithTag("a")->getContent(), "1");
    old->releaseReference();
    EXPECT_EQ(old->totalReferences(), 0);
    old->deleteDocument();
}

// After ReleaseDocument every call fails or returns null, GetXml also empties its buffer, and a
// second release does nothing.
TEST(ClsXml, ReleasedObjectDoesNothing) {
    ClsXml x;
    x.ReleaseDocument();
    StringBuffer out("stale");
    EXPECT_FALSE(x.GetXml(out));
    EXPECT_STREQ(out.getString(), "");
    EXPECT_FALSE(x.SetChildText("a", "b"));
    EXPECT_EQ(x.GetChildText("a"), nullptr);
    EXPECT_FALSE(x.SetTagName("z"));
    x.ReleaseDocument();
    // A load gives it a document again.
    ASSERT_TRUE(x.LoadXml("<r/>"));
    EXPECT_EQ(xmlOf(x), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<r />\r\n");
}

// Each pass raises the AllocFailure argument by one until AddChildElement succeeds, and each
// failed pass must leave the text unchanged. The inner scope ends before xmlOf, so the check runs
// without the limit.
TEST(ClsXml, OutOfMemoryWhenAddingAChildLeavesDocumentUnchanged) {
    ClsXml x;
    ASSERT_TRUE(x.SetChildText("keep", "1"));
    const std::string before = xmlOf(x);
    for (int allowed = 0; allowed < 12; ++allowed) {
        bool ok;
        {
            AllocFailure failure(allowed);
            ok = x.AddChildElement("added", "v");
        }
        if (ok) break;
        EXPECT_EQ(xmlOf(x), before) << allowed;
    }
    // Passes only if one of the twelve passes succeeded.
    EXPECT_STREQ(x.GetChildText("added"), "v");
}

TEST(ClsXml, LogFilePathAndOptionFlag) {
    ClsXml x;
    EXPECT_FALSE(x.GetOptionFlag());
    x.SetOptionFlag(true);
    EXPECT_TRUE(x.GetOptionFlag());
    x.SetLogFilePath("trace.txt");
    StringBuffer path;
    x.GetLogFilePath(path);
    EXPECT_STREQ(path.getString(), "trace.txt");
    x.SetLogFilePath("");
    // With the log file path cleared, a path made only of blanks is refused.
    EXPECT_FALSE(x.SaveLogXml("   "));
}

TEST(ClsXml, SaveLogXmlWritesTheLogsXmlForm) {
    ClsXml x;
    // The open comment leaves no element, so the load fails but logs "Unclosed comment".
    EXPECT_FALSE(x.LoadXml("<!-- open"));
    TempDir dir;
    // The blanks around the path must be trimmed by SaveLogXml, and the file must match GetLogXml
    // byte for byte.
    std::string path = "  " + utf8(dir / "log.xml") + " ";
    ASSERT_TRUE(x.SaveLogXml(path.c_str()));
    StringBuffer expected;
    x.GetLogXml(expected);
    EXPECT_NE(std::string(expected.getString()).find("Unclosed comment"), std::string::npos);
    EXPECT_EQ(readFile(dir / "log.xml"), expected.getString());
}

}  // namespace
