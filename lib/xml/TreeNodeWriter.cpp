// Serialisation of an element and its subtree (TreeNode::writeXml).
#include <cstdint>

#include "base/ExtIntArray.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"
#include "xml/XmlEscape.h"

namespace {

constexpr int kMaxIndentLevels = 50;

bool indent(StringBuffer& out, int depth) {
    return out.appendCharN(' ', 4 * (depth < kMaxIndentLevels ? depth : kMaxIndentLevels));
}

// The string's own growth step is capped, which makes a long document
// cost a copy per step; the writer doubles the room instead, once an
// element's worst case no longer fits.
bool reserve(StringBuffer& out, int64_t worstCase) {
    int64_t free = static_cast<int64_t>(out.capacity()) - out.getSize() - 1;
    if (worstCase <= free) return true;
    int64_t want = worstCase > out.getSize() ? worstCase : out.getSize();
    if (want > INT32_MAX / 2) want = worstCase;
    return want <= INT32_MAX / 2 && out.ensureRoom(static_cast<int>(want));
}

bool crlf(StringBuffer& out) { return out.appendN("\r\n", 2); }

bool writeInstruction(StringBuffer& out, const char* name, const AttributeSet* attributes) {
    return out.append("<?") && out.append(name) && (!attributes || attributes->writeAll(out)) &&
           out.append(" ?>") && crlf(out);
}

bool writeCdata(StringBuffer& out, const StringBuffer& content) {
    if (!out.append("<![CDATA[")) return false;
    if (content.contains("]]>")) {
        StringBuffer inner(content);
        inner.replaceAll("<![CDATA[", "");
        inner.replaceAll("]]>", "");
        if (!out.appendSb(inner)) return false;
    } else if (!out.appendSb(content)) {
        return false;
    }
    return out.append("]]>");
}

}  // namespace

// Steps before the root's start tag: the declaration (with "standalone"
// moved last), the stylesheet instructions, the DOCTYPE and the other
// instructions. wroteHead tells whether the declaration or the DOCTYPE text
// was written.
bool TreeNode::writeDocumentHead(StringBuffer& out, bool omitDeclaration, bool& wroteHead) {
    TreeInfo* info = m_info;
    if (!omitDeclaration && info->m_declaration && info->m_declaration->isValid()) {
        TreeNode* declaration = info->m_declaration;
        StringBuffer standalone;
        if (declaration->getAttribute("standalone", standalone)) {
            declaration->removeAttribute("standalone");
            declaration->setAttribute("standalone", standalone.getString());
        }
        if (!writeInstruction(out, "xml", declaration->m_attributes)) return false;
        wroteHead = true;
    }
    for (int i = 0; i < info->m_stylesheets.count(); ++i) {
        auto* sheet = static_cast<TreeNode*>(info->m_stylesheets.itemAt(i));
        if (sheet->isValid() && !writeInstruction(out, "xml-stylesheet", sheet->m_attributes))
            return false;
    }
    if (info->m_doctype && info->m_doctype->getSize() > 0) {
        if (!out.appendSb(*info->m_doctype) || !crlf(out)) return false;
        wroteHead = true;
    }
    if (info->m_instructions && info->m_instructions->getSize() > 0) {
        if (!out.appendSb(*info->m_instructions) || !crlf(out)) return false;
    }
    return true;
}

// Steps 1 to 5: everything up to the children. open is false when nothing
// more is to be written for this element (self-closing, or not written).
bool TreeNode::writeStartTag(StringBuffer& out, int position, int depth, bool omitDeclaration,
                             bool& open) {
    open = false;
    if (!isValid() || !m_info || !m_info->isValid()) return true;
    // Indentation, tags, CR LF and every byte of text six times over.
    int64_t worstCase = 4 * kMaxIndentLevels + 2 * (m_tag ? m_tag->getSize() : 0) + 32;
    if (m_content) worstCase += 6 * static_cast<int64_t>(m_content->getSize()) + 12;
    if (m_attributes)
        worstCase +=
            6 * static_cast<int64_t>(m_attributes->byteCount()) + 4 * m_attributes->count();
    if (!reserve(out, worstCase)) return false;
    bool wroteHead = false;
    if (m_info->m_root == this && !writeDocumentHead(out, omitDeclaration, wroteHead)) return false;
    if (position == 0 && !wroteHead && !crlf(out)) return false;
    const char* tag = getTag();
    if (!indent(out, depth) || !out.appendChar('<') || !out.append(*tag ? tag : "nothing"))
        return false;
    if (m_attributes && !m_attributes->writeAll(out)) return false;
    if (!hasContent() && !m_children) return out.append(" />") && crlf(out);
    if (!out.appendChar('>')) return false;
    if (hasContent()) {
        bool ok = m_cdata
                      ? writeCdata(out, *m_content)
                      : xmlEscapeAppend(out, m_content->getString(), m_content->getSize(), false);
        if (!ok) return false;
    }
    open = true;
    return true;
}

bool TreeNode::writeEndTag(StringBuffer& out, int depth) const {
    if (!reserve(out, 4 * kMaxIndentLevels + (m_tag ? m_tag->getSize() : 0) + 16)) return false;
    bool bare = childCount() == 0 && out.lastChar() != '\n';
    if (!bare && !indent(out, depth)) return false;
    const char* tag = getTag();
    return out.append("</") && out.append(*tag ? tag : "nothing") && out.appendChar('>') &&
           crlf(out);
}

// Walks the subtree without recursion, so that the depth of a document is
// limited by memory only. The stack holds, for each open element, the
// index of the child being written.
bool TreeNode::writeXml(StringBuffer& out, int position, int depth, bool omitDeclaration) {
    ExtIntArray next(16, 16);
    TreeNode* node = this;
    TreeNode* parent = nullptr;  // node's parent inside the walk; null for this element
    int level = depth;
    int childPosition = position;
    for (;;) {
        bool open = false;
        if (!node->writeStartTag(out, childPosition, level, omitDeclaration, open)) return false;
        if (open && node->childCount() > 0) {
            if (!next.append(0)) return false;
            parent = node;
            node = node->childAt(0);
            ++level;
            childPosition = 0;
            continue;
        }
        if (open && !node->writeEndTag(out, level)) return false;
        // Move to the next child to write, closing finished parents.
        for (;;) {
            if (!parent) return true;
            int last = next.count() - 1;
            int index = next.itemAt(last) + 1;
            next.removeAt(last);
            if (index < parent->childCount()) {
                if (!next.append(index)) return false;
                node = parent->childAt(index);
                childPosition = index;
                break;
            }
            node = parent;
            parent = node == this ? nullptr : node->m_parent;
            --level;
            if (!node->writeEndTag(out, level)) return false;
        }
    }
}
