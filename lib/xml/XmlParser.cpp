#include "xml/XmlParser.h"

#include <cstring>

#include "log/LogBase.h"
#include "xml/ParseEngine.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"
#include "xml/XmlEscape.h"

namespace {

constexpr int kInstructionRoom = 2000;

TreeNode* topLevelAncestor(TreeNode* node) {
    while (node->getParent()) node = node->getParent();
    return node;
}

// The scanner's state while one text is parsed.
class XmlScanner {
public:
    XmlScanner(ParseEngine& engine, LogBase* log) : m_in(engine), m_log(log) {}
    ~XmlScanner();
    XmlScanner(const XmlScanner&) = delete;
    XmlScanner& operator=(const XmlScanner&) = delete;

    TreeNode* run();

private:
    enum Flow { Continue, Markup, Stop };

    Flow textPiece();
    Flow cdataSections();
    Flow markup();
    void comment(bool& stop);
    void doctype();
    void instruction();
    void endTag();
    bool startTag();
    void readAttributes(TreeNode* element, bool& selfClosing);
    void closeCurrent();
    void completeTopLevel(TreeNode* element);
    void finish();

    ParseEngine& m_in;
    LogBase* m_log;
    TreeNode* m_current = nullptr;
    TreeNode* m_root = nullptr;
    TreeNode* m_declaration = nullptr;
    ExtPtrArray m_stylesheets;
    StringBuffer* m_doctype = nullptr;
    StringBuffer* m_instructions = nullptr;
    StringBuffer m_scratch;
    StringBuffer m_value;
};

XmlScanner::~XmlScanner() {
    delete m_declaration;
    m_stylesheets.deleteAll();
    delete m_doctype;
    delete m_instructions;
}

TreeNode* XmlScanner::run() {
    while (!m_in.atEnd()) {
        Flow flow;
        if (m_current) {
            m_in.skipWhitespace();
            flow = m_in.startsWith("<![CDATA[") ? cdataSections() : textPiece();
        } else {
            m_in.skipWhitespace();
            if (m_in.atEnd()) break;
            m_in.skipUntil('<');
            m_in.advance(1);
            flow = Markup;
        }
        if (flow == Markup) flow = markup();
        if (flow == Stop) break;
    }
    finish();
    TreeNode* root = m_root;
    m_root = nullptr;
    return root;
}

// Text up to the next '<': trailing whitespace removed, entities decoded,
// joined to earlier text of the element by one space.
XmlScanner::Flow XmlScanner::textPiece() {
    const char* start = m_in.here();
    const char* lt = std::strchr(start, '<');
    int length = lt ? static_cast<int>(lt - start) : static_cast<int>(std::strlen(start));
    int trimmed = length;
    while (trimmed > 0 && ParseEngine::isWhitespace(start[trimmed - 1])) --trimmed;
    if (trimmed > 0) {
        bool separate = m_current->hasContent();
        if (std::memchr(start, '&', static_cast<size_t>(trimmed))) {
            m_value.clear();
            m_value.appendN(start, trimmed);
            xmlDecodeEntities(m_value);
            if (separate) m_current->appendContent(" ", 1);
            m_current->appendContent(m_value.getString(), m_value.getSize());
        } else {
            if (separate) m_current->appendContent(" ", 1);
            m_current->appendContent(start, trimmed);
        }
    }
    m_in.advance(length + 1);
    if (lt && m_in.startsWith("![CDATA[")) {
        m_in.stepBack();
        return cdataSections();
    }
    return Markup;
}

// One or more adjacent CDATA sections, taken literally into the content.
// Text between a section's end and the next '<' is dropped.
XmlScanner::Flow XmlScanner::cdataSections() {
    static const char kOpen[] = "<![CDATA[";
    do {
        m_in.advance(static_cast<int>(sizeof(kOpen) - 1));
        StringBuffer* content = m_current->contentForCdata();
        const char* start = m_in.here();
        const char* end = std::strstr(start, "]]>");
        int n = end ? static_cast<int>(end - start) : static_cast<int>(std::strlen(start));
        if (content) content->appendN(start, n);
        m_in.advance(n);
        if (!end) return Stop;
        m_in.advance(3);
        m_current->setCdata(true);
        m_in.skipUntil('<');
        if (m_in.atEnd()) return Continue;
    } while (m_in.startsWith(kOpen));
    m_in.advance(1);
    return Markup;
}

// The position is just after a '<'.
XmlScanner::Flow XmlScanner::markup() {
    char c = m_in.current();
    m_in.skipWhitespace();
    if (m_in.atEnd()) return Stop;
    switch (c) {
    case '!':
        if (m_in.startsWith("!--")) {
            bool stop = false;
            comment(stop);
            return stop ? Stop : Continue;
        }
        if (m_in.startsWithIgnoreCase("!DOCTYPE")) {
            doctype();
            return Continue;
        }
        m_in.skipUntil('>');
        m_in.advance(1);
        return Continue;
    case '?':
        m_in.advance(1);
        instruction();
        return Continue;
    case '/': endTag(); return Continue;
    default: return startTag() ? Continue : Stop;
    }
}

// At "!--": the comment ends at the first "-->" after its opening (the
// opening's own dashes do not end it, "<!-->" opens a comment).
void XmlScanner::comment(bool& stop) {
    m_in.advance(3);
    if (!m_in.skipPast("-->")) {
        m_log->logError("Unclosed comment");
        stop = true;
    }
}

void XmlScanner::doctype() {
    if (!m_doctype) {
        m_doctype = StringBuffer::createWithIncrement(kInstructionRoom);
        if (!m_doctype) return;
    }
    m_doctype->appendChar('<');
    if (!m_in.captureBalanced('<', '>', 1, *m_doctype)) m_log->logError("Failed to parse DTD");
    m_doctype->appendChar('\n');
}

// After "<?": the XML declaration, an xml-stylesheet instruction, or any
// other processing instruction (kept as text).
void XmlScanner::instruction() {
    bool declaration = m_in.startsWithIgnoreCase("xml ");
    if (declaration || m_in.startsWithIgnoreCase("xml-stylesheet")) {
        m_scratch.clear();
        m_in.captureUntilAny(" \t\r\n/>", m_scratch);
        m_in.skipWhitespace();
        if (m_in.current() == '/') m_in.advance(1);
        TreeNode* node = TreeNode::createStandalone(declaration ? "xml" : "xml-stylesheet");
        if (declaration) {
            delete m_declaration;
            m_declaration = node;
        } else if (node && !m_stylesheets.append(node)) {
            delete node;
            node = nullptr;
        }
        if (node) {
            parseDeclarationAttributes(m_in, node, m_log);
        } else {
            m_in.skipUntil('>');
            m_in.advance(1);
        }
        return;
    }
    if (!m_instructions) {
        m_instructions = StringBuffer::createWithIncrement(kInstructionRoom);
        if (!m_instructions) return;
    }
    m_instructions->append("<?");
    m_in.captureThrough("?>", *m_instructions);
    m_instructions->appendChar('\n');
}

// Any end tag closes the current element, whatever name it carries.
void XmlScanner::endTag() {
    if (m_in.skipUntilUnless('>', '<')) {
        m_in.advance(1);
    } else {
        m_log->logError("Error in closing tag");
        m_log->logData("error_tag", m_current ? m_current->getTag() : "");
    }
    if (m_current) closeCurrent();
}

// False when the text ends inside the tag name.
bool XmlScanner::startTag() {
    m_scratch.clear();
    m_in.captureUntilAny(" \t\r\n/>", m_scratch);
    if (m_in.atEnd()) return false;
    m_scratch.removeChar('<');
    bool selfClosing = false;
    m_in.skipWhitespace();
    if (m_in.current() == '/') {
        m_in.advance(1);
        selfClosing = true;
    }
    TreeNode* element = TreeNode::createChild(m_current, m_scratch.getString());
    if (element) m_current = element;
    readAttributes(element, selfClosing);
    m_in.advance(1);
    if (element && selfClosing) closeCurrent();
    return true;
}

void XmlScanner::readAttributes(TreeNode* element, bool& selfClosing) {
    while (!m_in.atEnd() && m_in.current() != '>') {
        m_scratch.clear();
        m_in.captureUntilAny(" \t\r\n=/>", m_scratch);
        m_scratch.removeChar('"');
        m_scratch.removeChar('\'');
        m_scratch.removeChar('<');
        m_in.skipWhitespace();
        m_value.clear();
        if (m_in.current() == '=') {
            m_in.advance(1);
            m_in.skipWhitespace();
            char quote = m_in.current();
            if (quote == '"' || quote == '\'') {
                m_in.advance(1);
                m_in.captureUntil(quote, m_value);
            } else {
                m_in.captureUntilAny("\"'", m_value);
            }
            xmlDecodeEntities(m_value);
            if (m_in.current() == '"' || m_in.current() == '\'') m_in.advance(1);
        }
        if (element && m_scratch.getSize() > 0)
            element->setAttribute(m_scratch.getString(), m_value.getString());
        m_in.skipWhitespace();
        if (m_in.current() == '/') {
            m_in.advance(1);
            m_in.skipWhitespace();
            selfClosing = true;
        }
    }
}

void XmlScanner::closeCurrent() {
    TreeNode* element = m_current;
    TreeNode* parent = element->getParent();
    if (parent) {
        m_current = parent;
        return;
    }
    m_current = nullptr;
    completeTopLevel(element);
}

// A finished top-level element takes the document information gathered so
// far and replaces any earlier root.
void XmlScanner::completeTopLevel(TreeNode* element) {
    TreeInfo* info = element->getInfo();
    if (info) {
        if (m_declaration) {
            delete info->m_declaration;
            info->m_declaration = m_declaration;
            m_declaration = nullptr;
        }
        while (m_stylesheets.count() > 0) {
            QuiverObject* sheet = m_stylesheets.removeAt(0);
            if (!info->m_stylesheets.append(sheet)) delete sheet;
        }
        element->setDoctypeText(m_doctype ? m_doctype->getString() : nullptr);
        element->setInstructionsText(m_instructions ? m_instructions->getString() : nullptr);
    }
    if (m_root) m_root->deleteDocument();
    m_root = element;
}

void XmlScanner::finish() {
    if (m_current) {
        TreeNode* top = topLevelAncestor(m_current);
        m_current = nullptr;
        if (m_root)
            top->deleteDocument();
        else
            completeTopLevel(top);
    }
    delete m_declaration;
    m_declaration = nullptr;
}

}  // namespace

TreeNode* parseXml(ParseEngine& engine, LogBase* log) {
    LogNull nullLog;
    XmlScanner scanner(engine, log ? log : &nullLog);
    return scanner.run();
}

TreeNode* parseXmlString(const char* text, LogBase* log) {
    ParseEngine engine;
    if (text && !engine.appendText(text, static_cast<int>(std::strlen(text)))) return nullptr;
    return parseXml(engine, log);
}

void parseDeclarationAttributes(ParseEngine& engine, TreeNode* node, LogBase* log) {
    StringBuffer name, value;
    engine.skipWhitespace();
    while (!engine.atEnd() && engine.current() != '>') {
        name.clear();
        engine.captureUntilAny(" \t\r\n=?>", name);
        name.removeChar('"');
        engine.skipWhitespace();
        value.clear();
        if (engine.current() == '=') {
            engine.advance(1);
            engine.skipWhitespace();
            if (engine.current() == '"' || engine.current() == '\'') {
                engine.advance(1);
                engine.captureUntilAny("\"'\r\n", value);
            } else {
                engine.captureUntilAny(" \t\"'\r\n", value);
            }
            value.removeChar('"');
            xmlDecodeEntities(value);
            if (engine.current() == '"') engine.advance(1);
            if (engine.current() == '\'') engine.advance(1);
        }
        if (node) node->setAttribute(name.getString(), value.getString());
        engine.skipWhitespace();
        if (engine.current() == '?') {
            engine.advance(1);
            engine.skipWhitespace();
        }
    }
    engine.advance(1);
}
