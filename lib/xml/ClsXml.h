#pragma once
#include <cstdint>

#include "xml/ClsBase.h"

class TreeNode;

// The XML facade: a position (the current element) in a document that may
// be shared with other facade objects. The document is deleted by the last
// object that lets it go. All text in and out is UTF-8. Not synchronised:
// the objects that share a document are used by one thread at a time.
class ClsXml : public ClsBase {
public:
    // Starts with a new document whose only element is "unnamed".
    ClsXml();
    ~ClsXml() override;

    // Parses text, or loads the file it names (a short text without '<'
    // ending in ".xml"). On failure the previous document stays.
    bool LoadXml(const char* text);
    // The current element and its subtree; at the root, with the
    // declaration (encoding "utf-8" unless one is declared).
    bool GetXml(StringBuffer& out);
    bool SetTagName(const char* name);

    // Null when there is no child with that tag; empty when it has no text.
    const char* GetChildText(const char* tag) const;
    int GetChildInt(const char* tag) const;
    bool GetChildBool(const char* tag) const;
    bool SetChildText(const char* tag, const char* text);
    bool SetChildInt(const char* tag, int n);
    bool SetChildBool(const char* tag, bool b);
    bool AddChildElement(const char* tag, const char* text);
    bool SetDocumentEncoding(const char* name);
    void ReleaseDocument();

    TreeNode* currentElement() const { return m_current; }

private:
    TreeNode* valid() const;
    TreeNode* childByTag(const char* tag) const;

    TreeNode* m_current;
};
