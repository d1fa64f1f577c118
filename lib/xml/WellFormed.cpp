#include "xml/WellFormed.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qv {
namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isNameStart(unsigned char c) { return isLetter(c) || c == '_' || c == ':' || c >= 0x80; }
bool isNameChar(unsigned char c) { return isNameStart(c) || isDigit(c) || c == '-' || c == '.'; }

// A character XML 1.0 allows (its Char production).
bool isXmlChar(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// One pass over the text; the first problem stops it. Open elements are
// kept on a list rather than the call stack, so nesting depth is bounded by
// memory alone.
class Checker {
public:
    Checker(const char* text, size_t size) : m_begin(text), m_p(text), m_end(text + size) {}

    bool document() {
        if (startsWith("\xEF\xBB\xBF")) m_p += 3;
        if (startsWith("<?xml") && m_end - m_p > 5 && (isSpace(at(5)) || at(5) == '?') &&
            !declaration())
            return false;
        if (!misc()) return false;
        if (startsWith("<!DOCTYPE")) return fail("document type declarations are not read");
        if (m_p == m_end || *m_p != '<')
            return fail(m_p == m_end ? "no root element" : "text before the root element");
        if (!element()) return false;
        if (!misc()) return false;
        return m_p == m_end || fail("content after the root element");
    }

    XmlProblem problem() const {
        XmlProblem found;
        found.line = 1 + static_cast<unsigned>(std::count(m_begin, m_failedAt, '\n'));
        found.what = m_what;
        return found;
    }

private:
    unsigned char at(size_t offset) const { return static_cast<unsigned char>(m_p[offset]); }
    bool startsWith(const char* s) const {
        size_t n = std::strlen(s);
        return static_cast<size_t>(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }
    bool fail(const char* what) {
        m_what = what;
        m_failedAt = m_p;
        return false;
    }
    void skipSpace() {
        while (m_p < m_end && isSpace(*m_p)) ++m_p;
    }
    // A character of text: anything XML allows (bytes from 0x80 pass).
    bool textChar() {
        unsigned char c = *m_p;
        if (c < 0x20 && !isSpace(c)) return fail("a control character");
        ++m_p;
        return true;
    }
    bool name(std::string_view* out) {
        const char* start = m_p;
        if (m_p == m_end || !isNameStart(*m_p)) return fail("a name expected");
        while (m_p < m_end && isNameChar(*m_p)) ++m_p;
        if (out) *out = std::string_view(start, static_cast<size_t>(m_p - start));
        return true;
    }
    bool expect(char c, const char* what) {
        if (m_p == m_end || *m_p != c) return fail(what);
        ++m_p;
        return true;
    }

    // Text up to the terminator, which is consumed.
    bool until(const char* terminator, const char* what) {
        while (!startsWith(terminator)) {
            if (m_p == m_end) return fail(what);
            if (!textChar()) return false;
        }
        m_p += std::strlen(terminator);
        return true;
    }

    // After "&": a character reference or one of the predefined entities.
    bool reference() {
        if (m_p < m_end && *m_p == '#') {
            ++m_p;
            const bool hex = m_p < m_end && *m_p == 'x';
            if (hex) ++m_p;
            unsigned long value = 0;
            const char* digits = m_p;
            for (; m_p < m_end && *m_p != ';'; ++m_p) {
                unsigned char c = *m_p;
                int digit = isDigit(c)                                      ? c - '0'
                            : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                            : -1;
                if (digit < 0) return fail("a broken character reference");
                value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
                if (value > 0x10FFFF) return fail("a character reference out of range");
            }
            if (m_p == digits || m_p == m_end) return fail("a broken character reference");
            if (!isXmlChar(value))
                return fail("a character reference to a character XML does not allow");
            ++m_p;
            return true;
        }
        std::string_view entity;
        if (!name(&entity)) return fail("a broken entity reference");
        if (!expect(';', "a broken entity reference")) return false;
        for (const char* known : {"lt", "gt", "amp", "quot", "apos"})
            if (entity == known) return true;
        return fail("an entity that is not defined");
    }

    // Comments, processing instructions and white space between elements.
    bool misc() {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<?")) {
                if (!instruction()) return false;
            } else {
                return true;
            }
        }
    }

    // At "<!--": no "--" inside, so the end is the first "--", followed by '>'.
    bool comment() {
        m_p += 4;
        while (!startsWith("--")) {
            if (m_p == m_end) return fail("an unclosed comment");
            if (!textChar()) return false;
        }
        m_p += 2;
        return expect('>', "\"--\" inside a comment");
    }

    // At "<?": a target other than "xml", then anything up to "?>".
    bool instruction() {
        m_p += 2;
        std::string_view target;
        if (!name(&target)) return false;
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l')
            return fail("an XML declaration after the start of the document");
        if (startsWith("?>")) {
            m_p += 2;
            return true;
        }
        if (m_p == m_end || !isSpace(*m_p)) return fail("a broken processing instruction");
        return until("?>", "an unclosed processing instruction");
    }

    // A quoted value after '=' with white space around it; the quotes' text
    // is returned without them.
    bool equalsQuoted(std::string_view* value, bool references) {
        skipSpace();
        if (!expect('=', "'=' expected")) return false;
        skipSpace();
        if (m_p == m_end || (*m_p != '"' && *m_p != '\'')) return fail("a value without quotes");
        const char quote = *m_p++;
        const char* start = m_p;
        while (m_p < m_end && *m_p != quote) {
            if (*m_p == '<') return fail("'<' in an attribute value");
            if (*m_p == '&' && references) {
                ++m_p;
                if (!reference()) return false;
            } else if (!textChar()) {
                return false;
            }
        }
        if (m_p == m_end) return fail("an unclosed attribute value");
        if (value) *value = std::string_view(start, static_cast<size_t>(m_p - start));
        ++m_p;
        return true;
    }

    // At "<?xml ": version, then optionally encoding and standalone, in
    // that order.
    bool declaration() {
        m_p += 5;
        std::string_view key;
        std::string_view value;
        int next = 0;  // 0 version, 1 encoding, 2 standalone
        for (;;) {
            const bool spaced = m_p < m_end && isSpace(*m_p);
            skipSpace();
            if (startsWith("?>")) break;
            if (!spaced) return fail("a broken XML declaration");
            if (!name(&key)) return false;
            if (!equalsQuoted(&value, false)) return false;
            if (next == 0 && key == "version") {
                if (value.size() < 3 || value.substr(0, 2) != "1." ||
                    value.find_first_not_of("0123456789", 2) != std::string_view::npos)
                    return fail("an XML version other than 1.x");
                next = 1;
            } else if (next == 1 && key == "encoding") {
                if (value.empty() || !isLetter(static_cast<unsigned char>(value[0])) ||
                    value.find_first_not_of(
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
                        std::string_view::npos)
                    return fail("a broken encoding name");
                next = 2;
            } else if (next >= 1 && key == "standalone" && next <= 2) {
                if (value != "yes" && value != "no") return fail("standalone other than yes or no");
                next = 3;
            } else {
                return fail(next == 0 ? "an XML declaration without a version"
                                      : "a broken XML declaration");
            }
        }
        if (next == 0) return fail("an XML declaration without a version");
        m_p += 2;
        return true;
    }

    // At '<' of a start tag: its attributes; whether it closed itself.
    bool startTag(std::string_view* tag, bool* empty) {
        ++m_p;
        if (!name(tag)) return false;
        m_attributes.clear();
        for (;;) {
            const bool spaced = m_p < m_end && isSpace(*m_p);
            skipSpace();
            if (startsWith("/>")) {
                m_p += 2;
                *empty = true;
                return true;
            }
            if (m_p < m_end && *m_p == '>') {
                ++m_p;
                *empty = false;
                return true;
            }
            if (m_p == m_end) return fail("an unclosed start tag");
            if (!spaced) return fail("attributes without white space between them");
            std::string_view attribute;
            if (!name(&attribute)) return false;
            if (!m_attributes.insert(attribute).second) return fail("an attribute given twice");
            if (!equalsQuoted(nullptr, true)) return false;
        }
    }

    bool element() {
        std::vector<std::string_view> openTags;
        std::string_view tag;
        bool empty = false;
        if (!startTag(&tag, &empty)) return false;
        if (empty) return true;
        openTags.push_back(tag);
        while (!openTags.empty()) {
            if (m_p == m_end) return fail("an element not closed at the end of the document");
            if (startsWith("</")) {
                m_p += 2;
                std::string_view closing;
                if (!name(&closing)) return false;
                if (closing != openTags.back())
                    return fail("a closing tag that does not match its start tag");
                skipSpace();
                if (!expect('>', "a broken closing tag")) return false;
                openTags.pop_back();
            } else if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<![CDATA[")) {
                m_p += 9;
                if (!until("]]>", "an unclosed CDATA section")) return false;
            } else if (startsWith("<?")) {
                if (!instruction()) return false;
            } else if (startsWith("<!")) {
                return fail("markup that is not allowed in content");
            } else if (*m_p == '<') {
                if (!startTag(&tag, &empty)) return false;
                if (!empty) openTags.push_back(tag);
            } else if (*m_p == '&') {
                ++m_p;
                if (!reference()) return false;
            } else if (startsWith("]]>")) {
                return fail("\"]]>\" in text");
            } else if (!textChar()) {
                return false;
            }
        }
        return true;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    const char* m_failedAt = nullptr;
    const char* m_what = "";
    std::unordered_set<std::string_view> m_attributes;
};

}  // namespace

bool checkWellFormedXml(const char* text, size_t size, XmlProblem* problem) {
    Checker checker(text, size);
    if (checker.document()) return true;
    if (problem) *problem = checker.problem();
    return false;
}

}  // namespace qv
