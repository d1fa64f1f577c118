#include "xml/ParseEngine.h"

#include <cstddef>
#include <cstring>

#include "base/DataBuffer.h"

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Stops at the first difference, so a shorter zero-terminated a is safe.
bool equalsIgnoreCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

}  // namespace

ParseEngine::ParseEngine(const DataBuffer& bytes) {
    appendText(reinterpret_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize()));
}

bool ParseEngine::appendText(const char* text, int n) { return m_text.appendN(text, n); }

void ParseEngine::advance(int n) {
    const char* p = here();
    while (n-- > 0 && *p) ++p;
    m_pos = static_cast<int>(p - m_text.getString());
}

bool ParseEngine::startsWith(const char* s) const {
    return std::strncmp(here(), s, std::strlen(s)) == 0;
}

bool ParseEngine::startsWithIgnoreCase(const char* s) const {
    const char* p = here();
    for (; *s; ++s, ++p)
        if (!*p || asciiLower(*p) != asciiLower(*s)) return false;
    return true;
}

void ParseEngine::skipWhitespace() {
    const char* start = m_text.getString();
    const char* p = start + m_pos;
    while (isWhitespace(*p)) ++p;
    m_pos = static_cast<int>(p - start);
}

void ParseEngine::skipUntil(char c) {
    const char* start = m_text.getString();
    const char* p = start + m_pos;
    const char* hit = std::strchr(p, c);
    m_pos = hit ? static_cast<int>(hit - start) : m_text.getSize();
}

bool ParseEngine::skipUntilUnless(char c, char stop) {
    const char* start = m_text.getString();
    const char* p = start + m_pos;
    while (*p && *p != c) {
        if (*p == stop) {
            m_pos = static_cast<int>(p - start);
            return false;
        }
        ++p;
    }
    m_pos = static_cast<int>(p - start);
    return true;
}

int ParseEngine::captureUntilAny(const char* set, StringBuffer& out) {
    const char* p = here();
    int n = static_cast<int>(std::strcspn(p, set));
    out.appendN(p, n);
    m_pos += n;
    return n;
}

int ParseEngine::captureUntil(char c, StringBuffer& out) {
    const char set[2] = {c, 0};
    return captureUntilAny(set, out);
}

bool ParseEngine::captureBalanced(char open, char close, int depth, StringBuffer& out) {
    const char* p = here();
    const char* start = p;
    bool balanced = false;
    for (; *p; ++p) {
        if (*p == open) ++depth;
        if (*p == close && --depth == 0) {
            ++p;
            balanced = true;
            break;
        }
    }
    out.appendN(start, static_cast<int>(p - start));
    m_pos += static_cast<int>(p - start);
    return balanced;
}

bool ParseEngine::captureThrough(const char* s, StringBuffer& out) {
    size_t n = std::strlen(s);
    const char* p = here();
    for (const char* q = p; *q; ++q) {
        if (equalsIgnoreCase(q, s, n)) {
            int count = static_cast<int>(q - p + static_cast<ptrdiff_t>(n));
            out.appendN(p, count);
            m_pos += count;
            return true;
        }
    }
    return false;
}

bool ParseEngine::skipPast(const char* s) {
    const char* hit = std::strstr(here(), s);
    if (!hit) return false;
    m_pos = static_cast<int>(hit - m_text.getString()) + static_cast<int>(std::strlen(s));
    return true;
}
