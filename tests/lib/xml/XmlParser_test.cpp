// The forgiving parser: what it keeps of each kind of input, shown by the
// serialised tree, and the three troubles it logs.
#include "xml/XmlParser.h"

#include <gtest/gtest.h>

#include <string>

#include "log/LogBase.h"
#include "xml/ParseEngine.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

// Collects errors and data items as "error|key=value|..." text.
class RecordingLog : public LogBase {
public:
    // Errors are joined with "|", the first without one, and each data item is appended as
    // "|key=value".
    std::string record;
    bool logError(const char* text) override {
        record += std::string(record.empty() ? "" : "|") + text;
        return true;
    }
    bool logData(const char* key, const char* value) override {
        record += std::string("|") + key + "=" + value;
        return true;
    }
};

struct Parsed {
    std::string xml;  // the root written back; "(none)" without a root
    std::string log;
};

// Returns "(none)" as xml when parseXmlString gives no root. The log is recorded either way, and
// the tree is freed once written.
Parsed parse(const char* text) {
    RecordingLog log;
    TreeNode* root = parseXmlString(text, &log);
    Parsed result{"(none)", log.record};
    if (root) {
        StringBuffer out;
        EXPECT_TRUE(root->writeXml(out, 0, 0, false));
        result.xml = out.getString();
        root->deleteDocument();
    }
    return result;
}

TEST(XmlParser, WhatEachInputKeeps) {
    struct Case {
        const char* name;
        const char* input;
        const char* xml;
        const char* log;
    };
    // Notable rows: "&amp;amp;" is decoded once to "&amp;" and escaped again on output, while
    // "&#65;" is left undecoded. End tag names are not checked, so "</c></d>" closes b and then a.
    // In "<a x=5 y=\"2\"/>" the unquoted value runs to the next quote, giving x the value "5 y=",
    // and the leftover 2 becomes the name "A2" with an empty value. Text before a CDATA section
    // joins it and text after it is lost. An unbalanced DOCTYPE yields no root at all.
    const Case cases[] = {
        {"entities decoded exactly once", "<a>a&lt;b&amp;amp;c&#65;</a>",
         "\r\n<a>a&lt;b&amp;amp;c&amp;#65;</a>\r\n", ""},
        {"text pieces joined by one space", "<a>\n  one <b/>\n two\t</a>",
         "\r\n<a>one two\r\n    <b />\r\n</a>\r\n", ""},
        {"whitespace between children adds nothing", "<a>x<b/>  \r\n <c/>\n</a>",
         "\r\n<a>x\r\n    <b />\r\n    <c />\r\n</a>\r\n", ""},
        {"end tag name is not compared", "<a><b>t</c></d>", "\r\n<a>\r\n    <b>t</b>\r\n</a>\r\n",
         ""},
        {"end tag without '>' before next '<'", "<a><b>t</b <c/></a>",
         "\r\n<a>\r\n    <b>t</b>\r\n    <c />\r\n</a>\r\n", "Error in closing tag|error_tag=b"},
        {"second top-level element replaces the first", "<a>1</a><b>2</b>", "\r\n<b>2</b>\r\n", ""},
        {"cut off inside nested elements", "<a><b><c>text",
         "\r\n<a>\r\n    <b>\r\n        <c>text</c>\r\n    </b>\r\n</a>\r\n", ""},
        {"unfinished element after the root is dropped", "<a>1</a><d><e>", "\r\n<a>1</a>\r\n", ""},
        {"cdata literal, text after it lost", "<a>x<![CDATA[<&amp;]]>lost<b/></a>",
         "\r\n<a><![CDATA[x<&amp;]]>\r\n    <b />\r\n</a>\r\n", ""},
        {"adjacent cdata sections join", "<a> <![CDATA[x]]> gone <![CDATA[y]]></a>",
         "\r\n<a><![CDATA[xy]]></a>\r\n", ""},
        {"unterminated cdata keeps the rest", "<a><![CDATA[abc", "\r\n<a>abc</a>\r\n", ""},
        {"cdata outside elements dropped", "<![CDATA[<x/>]]><a/>", "\r\n<a />\r\n", ""},
        {"unquoted attribute runs to the next quote", "<a x=5 y=\"2\"/>",
         "\r\n<a x=\"5 y=\" A2=\"\" />\r\n", ""},
        {"attribute quotes, entities and bare names", "<a s='it\"s' t=\"&lt;&amp;lt;\" flag/>",
         "\r\n<a s=\"it&quot;s\" t=\"&lt;&amp;lt;\" flag=\"\" />\r\n", ""},
        {"duplicate attributes kept", "<a k=\"1\" k=\"2\"/>", "\r\n<a k=\"1\" k=\"2\" />\r\n", ""},
        {"blank after '<' and '<' in a name", "<a>< b/><<c/></a>",
         "\r\n<a>\r\n    <b />\r\n    <c />\r\n</a>\r\n", ""},
        {"empty tag", "<>", "\r\n<nothing />\r\n", ""},
        {"tag name filtered", "<my:tag&x>v</my:tag&x>", "\r\n<my:tagx>v</my:tagx>\r\n", ""},
        {"comments dropped", "<!-- head --><a><!--in--->x</a>", "\r\n<a>x</a>\r\n", ""},
        {"a comment's opening does not end it", "<a><!--><b/>--><c/></a>",
         "\r\n<a>\r\n    <c />\r\n</a>\r\n", ""},
        {"unclosed comment stops the parse", "<a><b>x</b><!-- no end <c/>",
         "\r\n<a>\r\n    <b>x</b>\r\n</a>\r\n", "Unclosed comment"},
        {"declaration", "<?xml version='1.0' standalone=\"yes\" encoding=\"ISO-8859-1\"?>\n<r/>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\r\n<r />\r\n", ""},
        {"declaration in upper case", "<?XML version=\"1.0\" ?><r/>",
         "<?xml version=\"1.0\" ?>\r\n<r />\r\n", ""},
        {"declaration with a tab is an instruction", "<?xml\tversion=\"1.0\"?><r/>",
         "<?xml\tversion=\"1.0\"?>\n\r\n\r\n<r />\r\n", ""},
        {"stylesheet", "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?><r/>",
         "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\" ?>\r\n\r\n<r />\r\n", ""},
        {"other instruction", "<?target some data?><r/>", "<?target some data?>\n\r\n\r\n<r />\r\n",
         ""},
        {"instruction without end", "<?target <r/>", "<?\n\r\n\r\n<r />\r\n", ""},
        {"doctype with internal subset", "<!DOCTYPE r [<!ENTITY e \"v\">]><r/>",
         "<!DOCTYPE r [<!ENTITY e \"v\">]>\n\r\n<r />\r\n", ""},
        {"unbalanced doctype", "<!doctype r [<!ENTITY e><r/>", "(none)", "Failed to parse DTD"},
        {"other declaration dropped", "<!ELEMENT x ANY><r/>", "\r\n<r />\r\n", ""},
        {"end tag outside any element", "</x><a/>", "\r\n<a />\r\n", ""},
        {"text outside elements ignored", "junk<a/>junk", "\r\n<a />\r\n", ""},
        {"text without '<'", "just text", "(none)", ""},
        {"declaration only", "<?xml version=\"1.0\"?>", "(none)", ""},
        {"markup only", "<!-- x --><?pi?><!DOCTYPE y>", "(none)", ""},
        {"cut off inside a tag name", "<abc", "(none)", ""},
        {"cut off inside attributes", "<a x=\"1", "\r\n<a x=\"1\" />\r\n", ""},
        {"empty text", "", "(none)", ""},
    };
    // Both the written tree and the exact log record are compared, so a row that expects no log
    // must leave the record empty.
    for (const Case& c : cases) {
        Parsed p = parse(c.input);
        EXPECT_EQ(p.xml, c.xml) << c.name;
        EXPECT_EQ(p.log, c.log) << c.name;
    }
}

TEST(XmlParser, DocumentInformationFollowsTheRoot) {
    TreeNode* root = parseXmlString(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><?xml-stylesheet href=\"a\"?><?xml-stylesheet "
        "href=\"b\"?>"
        "<!DOCTYPE r><?p1 x?><r><c/></r>",
        nullptr);
    ASSERT_NE(root, nullptr);
    TreeInfo* info = root->getInfo();
    ASSERT_NE(info, nullptr);
    // m_root points back to the root, and stylesheets keep their input order, so item 1 is the
    // second one, "b".
    EXPECT_EQ(info->m_root, root);
    ASSERT_EQ(info->m_stylesheets.count(), 2);
    StringBuffer v;
    ASSERT_TRUE(static_cast<TreeNode*>(info->m_stylesheets.itemAt(1))->getAttribute("href", v));
    EXPECT_STREQ(v.getString(), "b");
    ASSERT_TRUE(root->getDeclaredEncoding(v));
    EXPECT_STREQ(v.getString(), "utf-8");
    // The doctype and the instruction are each stored with a "\n" that the input did not have.
    EXPECT_STREQ(info->m_doctype->getString(), "<!DOCTYPE r>\n");
    EXPECT_STREQ(info->m_instructions->getString(), "<?p1 x?>\n");
    // Children share the root's TreeInfo.
    EXPECT_EQ(root->childAt(0)->getInfo(), info);
    root->deleteDocument();
}

TEST(XmlParser, ParseEngineOperations) {
    ParseEngine e;
    // Nine bytes are appended, and the calls below advance one current position through them.
    ASSERT_TRUE(e.appendText("ab<c>d?>x", 9));
    StringBuffer out;
    // captureUntilAny stops before '<' and returns the 2 bytes it took; the later captures append
    // to the same buffer.
    EXPECT_EQ(e.captureUntilAny("<>", out), 2);
    EXPECT_STREQ(out.getString(), "ab");
    // captureBalanced takes "<c>", from the opening '<' through its matching '>'.
    EXPECT_TRUE(e.captureBalanced('<', '>', 0, out));
    EXPECT_STREQ(out.getString(), "ab<c>");
    EXPECT_TRUE(e.captureThrough("?>", out));
    EXPECT_STREQ(out.getString(), "ab<c>d?>");
    // With no "?>" left the capture fails and the position stays on 'x'.
    EXPECT_FALSE(e.captureThrough("?>", out));
    EXPECT_EQ(e.current(), 'x');

    ParseEngine f;
    f.appendText("a<b>c", 5);
    // skipUntilUnless('>', '<') meets '<' before '>', so it reports false and leaves the position
    // on the '<'.
    EXPECT_FALSE(f.skipUntilUnless('>', '<'));
    EXPECT_EQ(f.current(), '<');
    EXPECT_TRUE(f.skipUntilUnless('>', 'z'));
    EXPECT_EQ(f.current(), '>');
    // skipPast is case-sensitive and does not move the position on failure, so the next
    // skipPast(">") still starts at '>' and lands on 'c'.
    EXPECT_FALSE(f.skipPast("B"));
    EXPECT_TRUE(f.skipPast(">"));
    EXPECT_EQ(f.current(), 'c');
    EXPECT_TRUE(f.skipUntilUnless('q', '<'));  // the end counts as found
    EXPECT_TRUE(f.atEnd());
}

TEST(XmlParser, DeeplyNestedDocumentParsesAndFrees) {
    std::string text;
    // 100,000 start tags that are never closed: the cut-off input closes every open element,
    // giving a single chain of nested elements.
    for (int i = 0; i < 100000; ++i) text += "<n>";
    TreeNode* root = parseXmlString(text.c_str(), nullptr);
    ASSERT_NE(root, nullptr);
    int depth = 1;
    // Counts depth with a loop down the single-child chain from the root.
    for (TreeNode* n = root; n->childCount() == 1; n = n->childAt(0)) ++depth;
    EXPECT_EQ(depth, 100000);
    // Freeing the 100,000-level tree must also finish without exhausting the stack.
    root->deleteDocument();
}

}  // namespace
