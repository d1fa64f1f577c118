#include "xml/TreeNode.h"

#include <cstring>
#include <new>

#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"

namespace {

constexpr int kChildStep = 5;

TreeNode* asNode(QuiverObject* item) { return static_cast<TreeNode*>(item); }

}  // namespace

TreeNode::TreeNode()
    : m_info(nullptr),
      m_tag(nullptr),
      m_attributes(nullptr),
      m_content(nullptr),
      m_references(0),
      m_cdata(false),
      m_children(nullptr),
      m_parent(nullptr),
      m_next(nullptr),
      m_prev(nullptr),
      m_validity(kAlive) {}

TreeNode* TreeNode::createStandalone(const char* name) {
    TreeNode* node = new (std::nothrow) TreeNode();
    if (!node) return nullptr;
    if (!node->setTag(name)) {
        delete node;
        return nullptr;
    }
    return node;
}

TreeNode* TreeNode::createTopLevel(const char* name) {
    TreeNode* node = createStandalone(name);
    if (!node) return nullptr;
    node->m_info = new (std::nothrow) TreeInfo(node);
    if (!node->m_info) {
        delete node;
        return nullptr;
    }
    return node;
}

TreeNode* TreeNode::createChild(TreeNode* parent, const char* name) {
    if (!parent) return createTopLevel(name);
    if (!parent->isValid()) return nullptr;
    // The same result as appendChild(createTopLevel(name)), without the
    // short-lived TreeInfo.
    TreeNode* node = createStandalone(name);
    if (!node) return nullptr;
    node->m_info = parent->m_info;
    if (!parent->linkChild(node)) {
        node->m_info = nullptr;
        delete node;
        return nullptr;
    }
    return node;
}

// Destroys the subtree below this element without recursion: the walk
// goes down to a last child that has no children, deletes it, and moves
// back up, so documents of any depth are freed in constant stack space.
void TreeNode::deleteDescendants() {
    TreeNode* node = this;
    for (;;) {
        if (node->m_children && node->m_children->count() > 0) {
            TreeNode* last = asNode(node->m_children->last());
            if (!last || !last->isValid()) {
                node->m_children->popLast();
                continue;
            }
            node = last;
            continue;
        }
        if (node == this) return;
        TreeNode* parent = node->m_parent;
        parent->m_children->popLast();
        delete node;
        node = parent;
    }
}

TreeNode::~TreeNode() {
    deleteDescendants();
    delete m_children;
    delete m_tag;
    delete m_content;
    delete m_attributes;
    if (m_info && m_info->isValid() && m_info->m_root == this) delete m_info;
    *static_cast<volatile uint8_t*>(&m_validity) = kDead;
}

// ---- structure ------------------------------------------------------------

// Appends child to the children list (created on the first child, sized from
// the previous sibling's child count) and links the siblings.
bool TreeNode::linkChild(TreeNode* child) {
    bool created = false;
    if (!m_children) {
        int capacity = m_prev && m_prev->isValid() ? m_prev->childCount() : 0;
        m_children =
            new (std::nothrow) ExtPtrArray(capacity > 0 ? capacity : kChildStep, kChildStep);
        if (!m_children) return false;
        if (m_children->capacity() == 0) {
            delete m_children;
            m_children = nullptr;
            return false;
        }
        created = true;
    }
    TreeNode* last = asNode(m_children->last());
    if (!m_children->append(child)) {
        if (created) {
            delete m_children;
            m_children = nullptr;
        }
        return false;
    }
    child->m_parent = this;
    child->m_prev = last;
    child->m_next = nullptr;
    if (last) last->m_next = child;
    return true;
}

bool TreeNode::appendChild(TreeNode* child) {
    if (!isValid() || !child || !child->isValid() || child == this) return false;
    if (child->m_parent || child->m_info == m_info) return false;
    if (!m_info || !m_info->isValid()) return false;
    TreeInfo* own = child->m_info;
    if (!linkChild(child)) return false;
    // Every reference held in the moved subtree now counts for this document.
    int moved = own && own->isValid() ? own->m_totalReferences : child->m_references;
    m_info->m_totalReferences += moved;
    // The subtree takes this document's TreeInfo: walk it without recursion.
    TreeNode* node = child;
    for (;;) {
        node->m_info = m_info;
        if (node->childCount() > 0) {
            node = node->childAt(0);
            continue;
        }
        while (node != child && !node->m_next) node = node->m_parent;
        if (node == child) break;
        node = node->m_next;
    }
    if (own && own->isValid() && own->m_root == child) delete own;
    return true;
}

TreeNode* TreeNode::getParent() const { return isValid() ? m_parent : nullptr; }

TreeInfo* TreeNode::getInfo() const {
    return isValid() && m_info && m_info->isValid() ? m_info : nullptr;
}

TreeNode* TreeNode::getRoot() const {
    TreeInfo* info = getInfo();
    return info ? info->m_root : nullptr;
}

int TreeNode::childCount() const { return isValid() && m_children ? m_children->count() : 0; }

TreeNode* TreeNode::childAt(int i) const {
    return isValid() && m_children ? asNode(m_children->itemAt(i)) : nullptr;
}

TreeNode* TreeNode::firstChildWithTag(const char* tag) const { return childWithTag(0, tag); }

TreeNode* TreeNode::childWithTag(int n, const char* tag) const {
    if (!tag) tag = "";
    int count = childCount();
    for (int i = 0; i < count; ++i) {
        TreeNode* child = asNode(m_children->itemAt(i));
        if (!child->isValid() || std::strcmp(child->getTag(), tag) != 0) continue;
        if (n-- == 0) return child;
    }
    return nullptr;
}

// ---- data -----------------------------------------------------------------

bool TreeNode::setTag(const char* name) {
    if (!isValid()) return false;
    if (!name) name = "";
    if (m_tag) {
        if (!m_tag->setString(name)) return false;
    } else {
        m_tag = StringBuffer::createNew(name);
        if (!m_tag) return false;
    }
    m_tag->keepSafeChars();
    return true;
}

const char* TreeNode::getTag() const { return isValid() && m_tag ? m_tag->getString() : ""; }

bool TreeNode::setContent(const char* text) {
    if (!isValid()) return false;
    if (!text || !*text) {
        if (m_content) m_content->clear();
        return true;
    }
    if (m_content) return m_content->setString(text);
    m_content = StringBuffer::createNew(text);
    return m_content != nullptr;
}

bool TreeNode::appendContent(const char* text, int n) {
    if (!isValid()) return false;
    if (n <= 0) return true;
    if (!m_content) {
        m_content = new (std::nothrow) StringBuffer(text, n, 0);
        if (m_content && m_content->getSize() != n) {
            delete m_content;
            m_content = nullptr;
        }
        return m_content != nullptr;
    }
    return m_content->appendN(text, n);
}

const char* TreeNode::getContent() const {
    return isValid() && m_content ? m_content->getString() : "";
}

bool TreeNode::hasContent() const { return isValid() && m_content && m_content->getSize() > 0; }

int TreeNode::getContentInt() const { return isValid() && m_content ? m_content->intValue() : 0; }

StringBuffer* TreeNode::contentForCdata() {
    if (!isValid()) return nullptr;
    if (!m_content) m_content = StringBuffer::createWithIncrement(120);
    return m_content;
}

bool TreeNode::setAttribute(const char* name, const char* value) {
    if (!isValid() || !name) return false;
    StringBuffer filtered;
    char first = name[0];
    if ((first >= '0' && first <= '9') || first == '-' || first == '.') {
        if (!filtered.appendChar('A')) return false;
    }
    if (!filtered.append(name)) return false;
    filtered.keepSafeChars();
    if (filtered.getSize() == 0) return false;
    if (!m_attributes) {
        m_attributes = new (std::nothrow) AttributeSet();
        if (!m_attributes) return false;
    }
    return m_attributes->append(filtered.getString(), value);
}

bool TreeNode::getAttribute(const char* name, StringBuffer& out) const {
    return isValid() && m_attributes && m_attributes->getValue(name, out);
}

void TreeNode::removeAttribute(const char* name) {
    if (isValid() && m_attributes) m_attributes->removeAll(name);
}

// ---- document information -------------------------------------------------

bool TreeNode::getDeclaredEncoding(StringBuffer& out) const {
    TreeInfo* info = getInfo();
    return info && info->m_declaration && info->m_declaration->getAttribute("encoding", out);
}

bool TreeNode::setDeclaredEncoding(const char* name) {
    TreeInfo* info = getInfo();
    if (!info) return false;
    if (!info->m_declaration) {
        TreeNode* declaration = createStandalone("xml");
        if (!declaration) return false;
        if (!declaration->setAttribute("version", "1.0")) {
            delete declaration;
            return false;
        }
        info->m_declaration = declaration;
    }
    info->m_declaration->removeAttribute("encoding");
    return info->m_declaration->setAttribute("encoding", name);
}

bool TreeNode::setDefaultEncoding(const char* name) {
    StringBuffer current;
    if (getDeclaredEncoding(current)) return true;
    return setDeclaredEncoding(name);
}

bool TreeNode::getStandalone(StringBuffer& out) const {
    TreeInfo* info = getInfo();
    return info && info->m_declaration && info->m_declaration->getAttribute("standalone", out);
}

namespace {

bool replaceText(StringBuffer*& slot, const char* text) {
    if (!text || !*text) {
        delete slot;
        slot = nullptr;
        return true;
    }
    if (slot) return slot->setString(text);
    slot = StringBuffer::createNew(text);
    return slot != nullptr;
}

}  // namespace

bool TreeNode::setDoctypeText(const char* text) {
    TreeInfo* info = getInfo();
    return info && replaceText(info->m_doctype, text);
}

bool TreeNode::setInstructionsText(const char* text) {
    TreeInfo* info = getInfo();
    return info && replaceText(info->m_instructions, text);
}

// ---- references -----------------------------------------------------------

void TreeNode::addReference() {
    if (!isValid()) return;
    ++m_references;
    if (TreeInfo* info = getInfo()) ++info->m_totalReferences;
}

void TreeNode::releaseReference() {
    if (!isValid()) return;
    TreeInfo* info = getInfo();
    if (info && info->m_totalReferences > 0) --info->m_totalReferences;
    if (m_references > 0) --m_references;
}

int TreeNode::totalReferences() const {
    TreeInfo* info = getInfo();
    return info ? info->m_totalReferences : 0;
}

void TreeNode::deleteDocument() {
    TreeInfo* info = getInfo();
    if (info) delete info->m_root;
}
