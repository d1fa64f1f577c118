/*
 * Keeps entries in an ErrorLog tree and renders it from the root with one recursive walk for each
 * format. Each entry can also be mirrored as a line to the optional line file, indented by
 * m_depth, which enterContext and leaveContext maintain next to the tree's stack of open contexts.
 * The file is opened and closed for every line, so each line is written out as soon as it is
 * logged.
 */
#include "log/Logger.h"

#include <cstdio>
#include <cstring>

namespace {

const char kCrlf[] = "\r\n";

void indent(StringBuffer& out, int spaces) { out.appendCharN(' ', spaces); }

// Texts that would break the XML form go inside a CDATA section, unless
// they already carry one.
void appendXmlText(StringBuffer& out, const StringBuffer& text) {
    const char* s = text.getString();
    bool special = std::strpbrk(s, "\n\t&<>") != nullptr;
    bool hasCdata = text.contains("<![CDATA[") && text.contains("]]>");
    if (special && !hasCdata) {
        out.append("<![CDATA[");
        out.appendSb(text);
        out.append("]]>");
    } else {
        out.appendSb(text);
    }
}

void appendEscaped(StringBuffer& out, const StringBuffer& text) {
    // A copy is escaped, so the stored text stays raw for the XML and text forms.
    StringBuffer escaped(text);
    escaped.xmlEscape();
    out.appendSb(escaped);
}

// Context names are used without a null check; enterContext and the root always supply one.
void renderXml(const LogNode& e, StringBuffer& out) {
    switch (e.kind()) {
    case LogNode::Context:
        out.appendChar('<');
        out.appendSb(*e.name());
        out.appendChar('>');
        out.append(kCrlf);
        for (int i = 0; i < e.children()->count(); ++i) renderXml(*e.child(i), out);
        out.append("</");
        out.appendSb(*e.name());
        out.appendChar('>');
        out.append(kCrlf);
        break;
    case LogNode::Data:
        // A data node missing its name or its text renders nothing.
        if (!e.name() || !e.text()) return;
        out.appendChar('<');
        out.appendSb(*e.name());
        out.appendChar('>');
        appendXmlText(out, *e.text());
        out.append("</");
        out.appendSb(*e.name());
        out.appendChar('>');
        out.append(kCrlf);
        break;
    default: {
        if (!e.text()) return;
        // Text entries get no tag and are written bare on their own line.
        const char* tag = e.kind() == LogNode::Error  ? "error"
                          : e.kind() == LogNode::Info ? "info"
                                                      : nullptr;
        if (tag) {
            out.appendChar('<');
            out.append(tag);
            out.appendChar('>');
        }
        appendXmlText(out, *e.text());
        if (tag) {
            out.append("</");
            out.append(tag);
            out.appendChar('>');
        }
        out.append(kCrlf);
    }
    }
}

void renderHtml(const LogNode& e, StringBuffer& out) {
    switch (e.kind()) {
    case LogNode::Context:
        out.appendSb(*e.name());
        out.append(":<blockquote>\r\n");
        for (int i = 0; i < e.children()->count(); ++i) renderHtml(*e.child(i), out);
        out.append("</blockquote>\r\n");
        break;
    case LogNode::Data:
        if (!e.name() || !e.text()) return;
        out.appendSb(*e.name());
        out.append(": ");
        appendEscaped(out, *e.text());
        out.append("<br>\r\n");
        break;
    default:
        if (!e.text()) return;
        appendEscaped(out, *e.text());
        out.append("<br>\r\n");
    }
}

// Each level indents two more spaces; a context closes with "--" and its name at its own depth, so
// the root's children sit at 2 spaces and theirs at 4.
void renderText(const LogNode& e, int depth, StringBuffer& out) {
    switch (e.kind()) {
    case LogNode::Context:
        indent(out, 2 * depth);
        out.appendSb(*e.name());
        out.appendChar(':');
        out.append(kCrlf);
        for (int i = 0; i < e.children()->count(); ++i) renderText(*e.child(i), depth + 1, out);
        indent(out, 2 * depth);
        out.append("--");
        out.appendSb(*e.name());
        out.append(kCrlf);
        break;
    case LogNode::Data:
        if (!e.name() || !e.text()) return;
        indent(out, 2 * depth);
        out.appendSb(*e.name());
        out.append(": ");
        out.appendSb(*e.text());
        out.append(kCrlf);
        break;
    default:
        if (!e.text()) return;
        indent(out, 2 * depth);
        out.appendSb(*e.text());
        out.append(kCrlf);
    }
}

}  // namespace

void Logger::logAsXml(StringBuffer& out) {
    // out is cleared first, so it holds only the rendered record.
    out.clear();
    if (m_log.root()) renderXml(*m_log.root(), out);
}

void Logger::logAsHtml(StringBuffer& out) {
    out.clear();
    if (m_log.root()) renderHtml(*m_log.root(), out);
}

void Logger::logAsText(StringBuffer& out) {
    out.clear();
    if (m_log.root()) renderText(*m_log.root(), 0, out);
}

void Logger::setLineFile(const char* path) { m_lineFile.setString(path); }

// Appends one line, "indent first separator second", to the line file. A
// file that cannot be opened is skipped.
void Logger::writeLine(const char* first, const char* separator, const char* second) {
    // An empty path means there is no line file.
    if (m_lineFile.getSize() == 0) return;
    FILE* f = std::fopen(m_lineFile.getString(), "a");
    if (!f) return;
    // %*s pads an empty string to 4 spaces per open context; at depth 2 that gives 8 spaces.
    std::fprintf(f, "%*s%s%s%s\n", 4 * m_depth, "", first, separator, second);
    std::fclose(f);
}

bool Logger::addEntry(LogNode::Kind kind, const char* text) {
    // A null text is ignored but still reported as success.
    if (!text) return true;
    m_log.add(LogNode::create(kind, nullptr, text));
    // Plain text entries go into the record but not to the line file.
    if (kind != LogNode::Text) writeLine(text, "", "");
    return true;
}

bool Logger::logError(const char* text) { return addEntry(LogNode::Error, text); }
bool Logger::logInfo(const char* text) { return addEntry(LogNode::Info, text); }
bool Logger::logText(const char* text) { return addEntry(LogNode::Text, text); }

bool Logger::clearLog() {
    m_log.reset();
    m_depth = 0;
    return true;
}

bool Logger::enterContext(const char* name, bool flag) {
    if (!name) name = "";
    // The line file's depth counts every call, whether or not the node could be made.
    if (LogNode* context = LogNode::create(LogNode::Context, name, nullptr)) m_log.push(context);
    writeLine(name, ":", "");
    ++m_depth;
    return true;
}

bool Logger::leaveContext() {
    // pop leaves the root open and drops a context that recorded nothing.
    m_log.pop();
    writeLine("(leaveContext)", "", "");
    if (m_depth > 0) --m_depth;
    return true;
}

bool Logger::logData(const char* key, const char* value) {
    StringBuffer name(key);
    name.trim();
    // A key that is empty after trimming is refused. Inner spaces become underscores, as renderXml
    // writes the key as an element name: " file name " becomes "file_name".
    if (name.getSize() == 0) return false;
    name.replaceCharBytewise(' ', '_');
    // A null value is recorded as the text (NULL).
    if (!value) value = "(NULL)";
    m_log.add(LogNode::create(LogNode::Data, name.getString(), value));
    writeLine(name.getString(), ": ", value);
    return true;
}
