#pragma once
#include <cstdint>

#include "base/ExtPtrArray.h"
#include "base/QuiverObject.h"
#include "text/StringBuffer.h"

class TreeNode;

// What all elements of one document share: the root, the XML declaration,
// the xml-stylesheet instructions, other processing instructions and the
// DOCTYPE text, and the sum of the references facade objects hold on its
// elements. Owns everything except the root, whose destruction destroys it.
class TreeInfo : public QuiverObject {
public:
    explicit TreeInfo(TreeNode* root);
    TreeInfo(const TreeInfo&) = delete;
    TreeInfo& operator=(const TreeInfo&) = delete;
    ~TreeInfo() override;

    bool isValid() const { return m_validity == kAlive; }

    uint8_t m_validity;
    TreeNode* m_root;
    TreeNode* m_declaration;       // node "xml" with the declaration's attributes; owned
    ExtPtrArray m_stylesheets;     // nodes "xml-stylesheet"; owned
    StringBuffer* m_instructions;  // each instruction followed by a line feed
    StringBuffer* m_doctype;       // followed by a line feed
    int32_t m_totalReferences;

    static constexpr uint8_t kAlive = 0xCE;
    static constexpr uint8_t kDead = 0x31;
};
