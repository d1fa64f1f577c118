#pragma once
#include <cstdint>

#include "base/ExtPtrArray.h"
#include "base/QuiverObject.h"
#include "text/StringBuffer.h"

class AttributeSet;
class TreeInfo;

// One element of an XML document. An element owns its tag, content,
// attributes and children; the document's root also owns the document's
// TreeInfo. Operations on an element whose validity byte is wrong do
// nothing and report failure.
class TreeNode : public QuiverObject {
public:
    // A top-level element with a TreeInfo of its own; null when memory runs out.
    static TreeNode* createTopLevel(const char* name);
    // Appended as the last child of parent (top-level when parent is null).
    static TreeNode* createChild(TreeNode* parent, const char* name);
    // An element outside every document (the declaration and stylesheet nodes).
    static TreeNode* createStandalone(const char* name);

    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;
    ~TreeNode() override;

    bool isValid() const { return m_validity == kAlive; }

    // Structure
    bool appendChild(TreeNode* child);
    TreeNode* getParent() const;
    TreeNode* getRoot() const;
    TreeInfo* getInfo() const;
    int childCount() const;
    TreeNode* childAt(int i) const;
    TreeNode* firstChildWithTag(const char* tag) const;
    TreeNode* childWithTag(int n, const char* tag) const;

    // Data
    bool setTag(const char* name);
    const char* getTag() const;
    bool setContent(const char* text);
    bool appendContent(const char* text, int n);
    const char* getContent() const;
    bool hasContent() const;
    int getContentInt() const;
    StringBuffer* contentForCdata();
    bool isCdata() const { return m_cdata; }
    void setCdata(bool cdata) { m_cdata = cdata; }
    bool setAttribute(const char* name, const char* value);
    bool getAttribute(const char* name, StringBuffer& out) const;
    void removeAttribute(const char* name);
    const AttributeSet* attributes() const { return m_attributes; }

    // Document information
    bool getDeclaredEncoding(StringBuffer& out) const;
    bool setDeclaredEncoding(const char* name);
    bool setDefaultEncoding(const char* name);
    bool getStandalone(StringBuffer& out) const;
    bool setDoctypeText(const char* text);
    bool setInstructionsText(const char* text);

    // References held by facade objects
    void addReference();
    void releaseReference();
    int totalReferences() const;
    int references() const { return m_references; }
    void deleteDocument();

    // Appends this element and its subtree with the fixed layout: four
    // spaces per level (at most 50 levels), CR LF line ends. False when
    // memory ran out.
    bool writeXml(StringBuffer& out, int position, int depth, bool omitDeclaration);

    static constexpr uint8_t kAlive = 0xCE;
    static constexpr uint8_t kDead = 0x31;

private:
    friend class TreeInfo;
    TreeNode();
    void deleteDescendants();
    bool linkChild(TreeNode* child);

    // Serialisation steps; see writeXml.
    bool writeDocumentHead(StringBuffer& out, bool omitDeclaration, bool& wroteHead);
    bool writeStartTag(StringBuffer& out, int position, int depth, bool omitDeclaration,
                       bool& open);
    bool writeEndTag(StringBuffer& out, int depth) const;

    TreeInfo* m_info;
    StringBuffer* m_tag;
    AttributeSet* m_attributes;
    StringBuffer* m_content;
    int32_t m_references;
    bool m_cdata;
    ExtPtrArray* m_children;
    TreeNode* m_parent;
    TreeNode* m_next;
    TreeNode* m_prev;
    uint8_t m_validity;
};
