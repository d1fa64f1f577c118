#include "xml/ClsXml.h"

#include "xml/TreeNode.h"
#include "xml/XmlFileLoader.h"
#include "xml/XmlParser.h"

namespace {

constexpr int kMaxFileNameLength = 100;

// A short text without '<' ending in ".xml" names a file.
bool namesXmlFile(const StringBuffer& text) {
    if (text.containsChar('<')) return false;
    StringBuffer name(text);
    name.trim();
    if (name.getSize() >= kMaxFileNameLength) return false;
    name.toLowerCase();
    return name.endsWith(".xml");
}

}  // namespace

ClsXml::ClsXml() : m_current(TreeNode::createTopLevel("unnamed")) {
    if (m_current) m_current->addReference();
}

ClsXml::~ClsXml() { ReleaseDocument(); }

TreeNode* ClsXml::valid() const { return m_current && m_current->isValid() ? m_current : nullptr; }

TreeNode* ClsXml::childByTag(const char* tag) const {
    TreeNode* node = valid();
    return node ? node->firstChildWithTag(tag) : nullptr;
}

void ClsXml::ReleaseDocument() {
    TreeNode* node = valid();
    m_current = nullptr;
    if (!node) return;
    node->releaseReference();
    if (node->totalReferences() == 0) node->deleteDocument();
}

bool ClsXml::LoadXml(const char* text) {
    if (!text) text = "";
    m_log.clearLog();
    TreeNode* root;
    {
        LogContext context(&m_log, "LoadXml");
        StringBuffer input(text);
        if (namesXmlFile(input)) {
            input.trim();
            root = loadXmlFile(input.getString(), &m_log);
        } else {
            root = parseXmlString(text, &m_log);
        }
        if (root) {
            ReleaseDocument();
            m_current = root;
            root->addReference();
        }
    }
    return root != nullptr;
}

bool ClsXml::GetXml(StringBuffer& out) {
    out.clear();
    TreeNode* node = valid();
    if (!node) return false;
    if (node->getRoot() == node) node->setDefaultEncoding("utf-8");
    bool ok = node->writeXml(out, 0, 0, false);
    return ok;
}

bool ClsXml::SetTagName(const char* name) {
    TreeNode* node = valid();
    return node && node->setTag(name);
}

const char* ClsXml::GetChildText(const char* tag) const {
    TreeNode* child = childByTag(tag);
    return child ? child->getContent() : nullptr;
}

int ClsXml::GetChildInt(const char* tag) const {
    TreeNode* child = childByTag(tag);
    return child ? child->getContentInt() : 0;
}

bool ClsXml::GetChildBool(const char* tag) const { return GetChildInt(tag) != 0; }

bool ClsXml::SetChildText(const char* tag, const char* text) {
    if (!valid()) return false;
    StringBuffer key(tag);
    key.trim();
    if (TreeNode* child = childByTag(key.getString())) return child->setContent(text);
    return AddChildElement(key.getString(), text);
}

bool ClsXml::SetChildInt(const char* tag, int n) {
    StringBuffer text;
    return text.appendInt(n) && SetChildText(tag, text.getString());
}

bool ClsXml::SetChildBool(const char* tag, bool b) { return SetChildText(tag, b ? "1" : "0"); }

bool ClsXml::AddChildElement(const char* tag, const char* text) {
    TreeNode* node = valid();
    if (!node) return false;
    StringBuffer name(tag);
    name.trim();
    name.replaceCharBytewise(' ', '_');
    // Built apart and attached last, so that running out of memory leaves
    // the document as it was.
    TreeNode* child = TreeNode::createTopLevel(name.getString());
    bool ok = child && child->setContent(text) && node->appendChild(child);
    if (!ok) delete child;
    return ok;
}

bool ClsXml::SetDocumentEncoding(const char* name) {
    TreeNode* node = valid();
    if (!node) return false;
    StringBuffer cleaned(name);
    cleaned.trim();
    for (const char* c = " \n\r></"; *c; ++c) cleaned.removeChar(*c);
    node->setDeclaredEncoding(cleaned.getString());
    return true;
}
