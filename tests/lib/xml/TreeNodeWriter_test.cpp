// The serialiser's fixed layout, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

// The second argument is 0 throughout; depth sets the starting indentation and omitDeclaration
// drops the declaration text.
std::string write(TreeNode* node, int depth = 0, bool omitDeclaration = false) {
    StringBuffer out;
    EXPECT_TRUE(node->writeXml(out, 0, depth, omitDeclaration));
    return out.getString();
}

// Owns a new top-level node and frees its whole document when the test scope ends.
struct Doc {
    TreeNode* root;
    explicit Doc(const char* name) : root(TreeNode::createTopLevel(name)) {}
    ~Doc() { root->deleteDocument(); }
};

TEST(TreeNodeWriter, DocumentWithDeclarationTextChildAndEmptyChild) {
    Doc doc("root");
    doc.root->setDeclaredEncoding("utf-8");
    TreeNode::createChild(doc.root, "text")->setContent("hello");
    TreeNode::createChild(doc.root, "empty");
    // With a declared encoding the output starts with the declaration line. Without one, as in the
    // later tests, it starts with a bare CR LF before the root.
    EXPECT_EQ(write(doc.root),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
              "<root>\r\n"
              "    <text>hello</text>\r\n"
              "    <empty />\r\n"
              "</root>\r\n");
    // Dropping the declaration still leaves its line end in front of the root.
    EXPECT_EQ(write(doc.root, 0, true),
              "\r\n<root>\r\n"
              "    <text>hello</text>\r\n"
              "    <empty />\r\n"
              "</root>\r\n");
}

TEST(TreeNodeWriter, EscapingOfContentAndAttributeValues) {
    struct Case {
        const char* value;
        const char* asAttribute;
        const char* asContent;
    };
    // Attribute values keep decimal and lowercase-hex character references, while content escapes
    // every '&'. "&#X41;" with a capital X and the empty "&#;" are escaped in both. Quotes,
    // apostrophes, '<' and '>' are escaped everywhere, and bytes above 0x7F and tabs pass through.
    const Case cases[] = {
        {"a&b<c\"d", "a&amp;b&lt;c&quot;d", "a&amp;b&lt;c&quot;d"},
        {"&#169;", "&#169;", "&amp;#169;"},
        {"&#x41;", "&#x41;", "&amp;#x41;"},
        {"&#X41;", "&amp;#X41;", "&amp;#X41;"},
        {"&#;", "&amp;#;", "&amp;#;"},
        {"it's > 2", "it&apos;s &gt; 2", "it&apos;s &gt; 2"},
        {"\xC3\xA9\t", "\xC3\xA9\t", "\xC3\xA9\t"},
    };
    for (const Case& c : cases) {
        Doc doc("e");
        doc.root->setAttribute("v", c.value);
        // Without content the element is self-closed after its attributes.
        EXPECT_EQ(write(doc.root), std::string("\r\n<e v=\"") + c.asAttribute + "\" />\r\n")
            << c.value;
        doc.root->setContent(c.value);
        EXPECT_EQ(write(doc.root),
                  std::string("\r\n<e v=\"") + c.asAttribute + "\">" + c.asContent + "</e>\r\n")
            << c.value;
    }
}

TEST(TreeNodeWriter, EmptyTagIsWrittenAsNothing) {
    Doc doc("");
    // An empty tag is written under the name "nothing", whether self-closed or with content.
    EXPECT_EQ(write(doc.root), "\r\n<nothing />\r\n");
    doc.root->setContent("x");
    EXPECT_EQ(write(doc.root), "\r\n<nothing>x</nothing>\r\n");
}

TEST(TreeNodeWriter, IndentationIsCappedAtFiftyLevels) {
    Doc doc("x");
    doc.root->setContent("t");
    // Four spaces per level for at most fifty levels: depth 60 gives 200 spaces and depth 3 gives
    // 12.
    EXPECT_EQ(write(doc.root, 60), "\r\n" + std::string(200, ' ') + "<x>t</x>\r\n");
    EXPECT_EQ(write(doc.root, 3), "\r\n" + std::string(12, ' ') + "<x>t</x>\r\n");
}

TEST(TreeNodeWriter, CdataIsWrittenBackWithoutInnerMarkers) {
    Doc doc("c");
    doc.root->setCdata(true);
    doc.root->setContent("a<b&amp;");
    // CDATA content is not escaped, but "]]>" and "<![CDATA[" inside it are removed, so
    // "x]]>y<![CDATA[z" becomes "xyz".
    EXPECT_EQ(write(doc.root), "\r\n<c><![CDATA[a<b&amp;]]></c>\r\n");
    doc.root->setContent("x]]>y<![CDATA[z");
    EXPECT_EQ(write(doc.root), "\r\n<c><![CDATA[xyz]]></c>\r\n");
}

TEST(TreeNodeWriter, ContentBeforeChildrenAndElementThatHadChildren) {
    Doc doc("a");
    doc.root->setContent("text");
    TreeNode* b = TreeNode::createChild(doc.root, "b");
    TreeNode::createChild(b, "c")->setContent("1");
    TreeNode::createChild(b, "d")->setAttribute("k", "v");
    // Content follows the start tag directly. Children come on their own lines one level deeper,
    // and the end tag returns to the element's own indentation.
    EXPECT_EQ(write(doc.root),
              "\r\n<a>text\r\n"
              "    <b>\r\n"
              "        <c>1</c>\r\n"
              "        <d k=\"v\" />\r\n"
              "    </b>\r\n"
              "</a>\r\n");
    // Writing from a child: it starts on its own line at the given depth.
    EXPECT_EQ(write(b, 1),
              "\r\n    <b>\r\n"
              "        <c>1</c>\r\n"
              "        <d k=\"v\" />\r\n"
              "    </b>\r\n");
}

TEST(TreeNodeWriter, DocumentHeadOrderAndStandaloneLast) {
    Doc doc("r");
    TreeInfo* info = doc.root->getInfo();
    doc.root->setDeclaredEncoding("utf-8");
    // Removing and re-adding encoding stores it after standalone, yet the writer still puts
    // standalone last.
    info->m_declaration->setAttribute("standalone", "yes");
    info->m_declaration->removeAttribute("encoding");
    info->m_declaration->setAttribute("encoding", "utf-8");
    TreeNode* sheet = TreeNode::createStandalone("xml-stylesheet");
    sheet->setAttribute("href", "s.xsl");
    info->m_stylesheets.append(sheet);
    doc.root->setDoctypeText("<!DOCTYPE r>\n");
    doc.root->setInstructionsText("<?pi data?>\n");
    // Head order is declaration, stylesheets, doctype text, then instruction text, each followed
    // by CR LF; the two texts keep their own trailing "\n". After a declaration no extra line end
    // comes before the root.
    EXPECT_EQ(write(doc.root),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n"
              "<?xml-stylesheet href=\"s.xsl\" ?>\r\n"
              "<!DOCTYPE r>\n\r\n"
              "<?pi data?>\n\r\n"
              "<r />\r\n");
}

TEST(TreeNodeWriter, StylesheetAloneDoesNotSuppressLeadingLineEnd) {
    Doc doc("r");
    TreeNode* sheet = TreeNode::createStandalone("xml-stylesheet");
    doc.root->getInfo()->m_stylesheets.append(sheet);
    // A stylesheet with no attributes is written as "<?xml-stylesheet ?>". With no declaration the
    // root still gets its leading CR LF, which leaves a blank line.
    EXPECT_EQ(write(doc.root), "<?xml-stylesheet ?>\r\n\r\n<r />\r\n");
}

}  // namespace
