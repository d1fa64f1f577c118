#include "xml/TreeInfo.h"

#include "xml/TreeNode.h"

TreeInfo::TreeInfo(TreeNode* root)
    : m_validity(kAlive),
      m_root(root),
      m_declaration(nullptr),
      m_instructions(nullptr),
      m_doctype(nullptr),
      m_totalReferences(0) {}

TreeInfo::~TreeInfo() {
    delete m_declaration;
    m_stylesheets.deleteAll();
    delete m_instructions;
    delete m_doctype;
    *static_cast<volatile uint8_t*>(&m_validity) = kDead;
}
