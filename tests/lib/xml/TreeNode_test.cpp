/*
 * Checks TreeNode and AttributeSet directly: which characters survive in tag and attribute names,
 * and how duplicate attributes are added and removed. It also covers how content becomes an
 * integer, child lookup, and moving a subtree between documents along with its reference counts.
 * The encoding declaration, allocation failure and a very deep tree are covered too. Each tree is
 * built with createTopLevel and createChild and freed by calling deleteDocument on its root,
 * mostly through Doc. All nodes of one document share one TreeInfo, reached through getInfo, which
 * holds the declaration node.
 */
#include "xml/TreeNode.h"

#include <gtest/gtest.h>

#include <string>

#include "AllocFailure.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"

namespace {

// Deletes a whole document at the end of a test.
struct Doc {
    // The guard in the destructor lets a Doc whose createTopLevel returned null end without a call
    // on null.
    TreeNode* root;
    explicit Doc(const char* name) : root(TreeNode::createTopLevel(name)) {}
    ~Doc() {
        if (root) root->deleteDocument();
    }
};

std::string attr(const TreeNode* node, const char* name) {
    StringBuffer out;
    return node->getAttribute(name, out) ? out.getString() : "<none>";
}

TEST(TreeNode, TagFilterKeepsOnlyNameCharacters) {
    struct Case {
        const char* in;
        const char* stored;
    };
    // Blanks, angle brackets, quotes, apostrophes, '&', ';', '=' and '/' are dropped, while
    // letters, digits, "!-.:_" and bytes above 0x7F stay. A null tag is stored as empty and setTag
    // still reports success.
    const Case cases[] = {
        {"my tag<1>", "mytag1"},
        {"a!-.:_Z9", "a!-.:_Z9"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\"x'y&z;=/", "xyz"},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        Doc doc("x");
        ASSERT_TRUE(doc.root->setTag(c.in));
        EXPECT_STREQ(doc.root->getTag(), c.stored) << (c.in ? c.in : "(null)");
    }
}

TEST(TreeNode, AttributeNamesAreFilteredAndPrefixed) {
    struct Case {
        const char* in;
        const char* stored;  // null: not stored
    };
    // Names are filtered like tags, and a name whose first raw character is a digit, '-' or '.'
    // gets an "A" prefix. The prefix is decided before filtering: " 1" starts with a blank, so it
    // gets no prefix, then loses the blank and is stored as "1". A name that filters to nothing is
    // refused.
    const Case cases[] = {
        {"1st", "A1st"}, {"-x", "A-x"},   {".y", "A.y"}, {"a b", "ab"},
        {" 1", "1"},     {"<>", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        Doc doc("x");
        bool ok = doc.root->setAttribute(c.in, "v");
        if (!c.stored) {
            EXPECT_FALSE(ok) << c.in;
            // A refused name must not leave an empty attribute set behind.
            EXPECT_EQ(doc.root->attributes(), nullptr) << c.in;
            continue;
        }
        ASSERT_TRUE(ok) << c.in;
        EXPECT_EQ(attr(doc.root, c.stored), "v") << c.in;
    }
}

// setAttribute always appends: three calls give three entries, reads return the first "a", and a
// null value reads back as empty.
TEST(TreeNode, DuplicateAttributesAppendAndRemoveTogether) {
    Doc doc("x");
    TreeNode* n = doc.root;
    ASSERT_TRUE(n->setAttribute("a", "x"));
    ASSERT_TRUE(n->setAttribute("b", nullptr));
    ASSERT_TRUE(n->setAttribute("a", "y"));
    EXPECT_EQ(n->attributes()->count(), 3);
    EXPECT_EQ(attr(n, "a"), "x");
    EXPECT_EQ(attr(n, "b"), "");
    EXPECT_EQ(attr(n, "A"), "<none>");  // exact, case-sensitive names
    EXPECT_TRUE(n->attributes()->hasNameValue("a", "y"));
    EXPECT_FALSE(n->attributes()->hasNameValue("a", "z"));
    EXPECT_TRUE(n->attributes()->hasName("b"));
    // removeAttribute drops every entry with that name, so one entry is left.
    n->removeAttribute("a");
    EXPECT_FALSE(n->attributes()->hasName("a"));
    EXPECT_EQ(attr(n, "a"), "<none>");
    EXPECT_EQ(attr(n, "b"), "");
    EXPECT_EQ(n->attributes()->count(), 1);
}

// removeFirst removes one matching entry and reports false once none is left. writeAll writes each
// remaining entry as a blank plus name="value", in insertion order.
TEST(AttributeSet, RemovalCutsBytesAndLengths) {
    AttributeSet set;
    ASSERT_TRUE(set.append("one", "1"));
    ASSERT_TRUE(set.append("two", "22"));
    ASSERT_TRUE(set.append("three", "333"));
    ASSERT_TRUE(set.removeFirst("two"));
    EXPECT_FALSE(set.removeFirst("two"));
    StringBuffer out;
    ASSERT_TRUE(set.writeAll(out));
    EXPECT_STREQ(out.getString(), " one=\"1\" three=\"333\"");
    StringBuffer v;
    ASSERT_TRUE(set.getValue("three", v));
    EXPECT_STREQ(v.getString(), "333");
}

// removeAll takes out at most 101 entries per call, so 105 - 101 = 4 remain.
TEST(AttributeSet, RemoveAllStopsAfterOneHundredAndOne) {
    AttributeSet set;
    for (int i = 0; i < 105; ++i) ASSERT_TRUE(set.append("a", "v"));
    set.removeAll("a");
    EXPECT_EQ(set.count(), 4);
}

TEST(TreeNode, ContentIntegerRule) {
    struct Case {
        const char* content;
        int value;
    };
    // An optional sign and the leading digits are read, so "+007" gives 7 and "12abc" gives 12. A
    // leading blank, a word, empty text or null give 0.
    const Case cases[] = {{"12abc", 12}, {"+007", 7}, {"-42", -42}, {" 1", 0},
                          {"true", 0},   {"", 0},     {nullptr, 0}};
    for (const Case& c : cases) {
        Doc doc("x");
        doc.root->setContent(c.content);
        EXPECT_EQ(doc.root->getContentInt(), c.value) << (c.content ? c.content : "(null)");
    }
}

// setContent(nullptr) empties the text but leaves the CDATA flag set.
TEST(TreeNode, SetContentNullEmptiesButKeepsCdataFlag) {
    Doc doc("x");
    doc.root->setContent("abc");
    doc.root->setCdata(true);
    doc.root->setContent(nullptr);
    EXPECT_STREQ(doc.root->getContent(), "");
    EXPECT_FALSE(doc.root->hasContent());
    EXPECT_TRUE(doc.root->isCdata());
}

TEST(TreeNode, ChildrenLookupAndSiblings) {
    Doc doc("root");
    TreeNode* a = TreeNode::createChild(doc.root, "a");
    TreeNode* b1 = TreeNode::createChild(doc.root, "b");
    TreeNode* b2 = TreeNode::createChild(doc.root, "b");
    ASSERT_TRUE(a && b1 && b2);
    EXPECT_EQ(doc.root->childCount(), 3);
    // childAt and childWithTag count from zero, and childWithTag(n, tag) skips the first n
    // children with that tag.
    EXPECT_EQ(doc.root->childAt(1), b1);
    EXPECT_EQ(doc.root->childAt(3), nullptr);
    EXPECT_EQ(doc.root->firstChildWithTag("b"), b1);
    EXPECT_EQ(doc.root->childWithTag(1, "b"), b2);
    EXPECT_EQ(doc.root->childWithTag(2, "b"), nullptr);
    EXPECT_EQ(doc.root->firstChildWithTag("B"), nullptr);
    EXPECT_EQ(b1->getParent(), doc.root);
    EXPECT_EQ(b2->getRoot(), doc.root);
    EXPECT_EQ(a->getInfo(), doc.root->getInfo());
}

// branch and leaf each hold one reference, and totalReferences on branch counts both. After
// appendChild the new root's total is 2, and each moved node reports the target's info and root.
TEST(TreeNode, AppendChildMovesSubtreeIntoDocument) {
    Doc doc("root");
    TreeNode* branch = TreeNode::createTopLevel("branch");
    TreeNode* leaf = TreeNode::createChild(branch, "leaf");
    leaf->addReference();
    branch->addReference();
    EXPECT_EQ(branch->totalReferences(), 2);
    ASSERT_TRUE(doc.root->appendChild(branch));
    EXPECT_EQ(branch->getInfo(), doc.root->getInfo());
    EXPECT_EQ(leaf->getInfo(), doc.root->getInfo());
    EXPECT_EQ(leaf->getRoot(), doc.root);
    EXPECT_EQ(doc.root->totalReferences(), 2);
    // Refused: already has a parent, already in this document, itself.
    TreeNode* other = TreeNode::createTopLevel("other");
    // other refuses branch because it already has a parent. leaf is already in this document, and
    // a node cannot take itself.
    EXPECT_FALSE(other->appendChild(branch));
    EXPECT_FALSE(doc.root->appendChild(leaf));
    EXPECT_FALSE(doc.root->appendChild(doc.root));
    other->deleteDocument();
    leaf->releaseReference();
    branch->releaseReference();
    // Releasing both moved references brings the document's total back to zero.
    EXPECT_EQ(doc.root->totalReferences(), 0);
}

// A release at zero stays at zero. references() counts this node alone and totalReferences() the
// whole document; they are equal here because only the root holds any.
TEST(TreeNode, ReferencesNeverGoBelowZero) {
    Doc doc("root");
    doc.root->releaseReference();
    EXPECT_EQ(doc.root->totalReferences(), 0);
    EXPECT_EQ(doc.root->references(), 0);
    doc.root->addReference();
    doc.root->addReference();
    doc.root->releaseReference();
    EXPECT_EQ(doc.root->totalReferences(), 1);
    EXPECT_EQ(doc.root->references(), 1);
}

TEST(TreeNode, DeclaredEncodingRules) {
    Doc doc("root");
    StringBuffer out;
    // A new document has no declared encoding. setDefaultEncoding adds version "1.0" and the
    // encoding, but only when no encoding is declared yet.
    EXPECT_FALSE(doc.root->getDeclaredEncoding(out));
    ASSERT_TRUE(doc.root->setDefaultEncoding("utf-8"));
    ASSERT_TRUE(doc.root->getDeclaredEncoding(out));
    EXPECT_STREQ(out.getString(), "utf-8");
    TreeNode* declaration = doc.root->getInfo()->m_declaration;
    EXPECT_EQ(attr(declaration, "version"), "1.0");
    ASSERT_TRUE(doc.root->setDefaultEncoding("iso-8859-1"));  // already declared: kept
    doc.root->getDeclaredEncoding(out);
    EXPECT_STREQ(out.getString(), "utf-8");
    // setDeclaredEncoding overwrites the value rather than adding a second encoding attribute, as
    // the count of two shows. Each read replaces the buffer's contents.
    ASSERT_TRUE(doc.root->setDeclaredEncoding("windows-1252"));
    doc.root->getDeclaredEncoding(out);
    EXPECT_STREQ(out.getString(), "windows-1252");
    EXPECT_EQ(declaration->attributes()->count(), 2);
    // standalone is read from the declaration node's attribute of that name.
    EXPECT_FALSE(doc.root->getStandalone(out));
    declaration->setAttribute("standalone", "no");
    ASSERT_TRUE(doc.root->getStandalone(out));
    EXPECT_STREQ(out.getString(), "no");
}

TEST(TreeNode, OutOfMemoryLeavesTreeConsistent) {
    Doc doc("root");
    // Six passes with a growing AllocFailure argument. Any child that does get made must already
    // be the last child with its full tag, so a failed pass leaves no half-added node.
    for (int allowed = 0; allowed < 6; ++allowed) {
        TreeNode* child;
        {
            AllocFailure failure(allowed);
            child = TreeNode::createChild(doc.root, "child");
        }
        if (child) {
            EXPECT_EQ(doc.root->childAt(doc.root->childCount() - 1), child);
            EXPECT_STREQ(child->getTag(), "child");
        }
    }
    {
        // With argument 0 both a new document and a new attribute fail, and the failed
        // setAttribute leaves no attribute set behind.
        AllocFailure failure(0);
        EXPECT_EQ(TreeNode::createTopLevel("x"), nullptr);
        EXPECT_FALSE(doc.root->setAttribute("a", "b"));
    }
    EXPECT_EQ(doc.root->attributes(), nullptr);
}

// A hostile document nested 100,000 levels deep is built, written and
// destroyed without recursion (a recursive walk overflows the stack here,
// all the more under AddressSanitizer).
TEST(TreeNode, HundredThousandLevelsWriteAndDeleteWithoutRecursion) {
    const int kDepth = 100000;
    TreeNode* root = TreeNode::createTopLevel("d");
    TreeNode* node = root;
    // Only the deepest node is checked for null.
    for (int i = 1; i < kDepth; ++i) node = TreeNode::createChild(node, "d");
    ASSERT_NE(node, nullptr);
    node->setContent("x");
    StringBuffer out;
    ASSERT_TRUE(root->writeXml(out, 0, 0, false));
    // Each level: CR LF before its start tag "<d>", its end tag "</d>" and
    // CR LF; indentation capped at 200 spaces, except that the deepest end
    // tag follows its text "x" directly.
    int64_t indent = 0;
    // Each level costs 2 + 3 + 6 bytes: CR LF, "<d>", then "</d>" with its CR LF, plus 1 for "x".
    // Indentation is 4 × min(depth, 50), counted once for start tags and again for end tags, less
    // the deepest end tag's 200. Here indent = 4 × 1225 + 200 × 99950 = 19,994,900, so expected =
    // 1,100,000 + 1 + 19,994,900 + 19,994,700 = 41,089,601.
    for (int64_t depth = 0; depth < kDepth; ++depth) indent += 4 * (depth < 50 ? depth : 50);
    int64_t expected = int64_t(kDepth) * (2 + 3 + 6) + 1 + indent + (indent - 4 * 50);
    EXPECT_EQ(out.getSize(), expected);
    EXPECT_TRUE(out.endsWith("</d>\r\n"));
    root->deleteDocument();
}

}  // namespace
