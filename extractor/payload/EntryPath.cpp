#include "payload/EntryPath.h"

#include <cstring>

#include "text/XString.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isSafeName(const StringBuffer& name, NameRules rules, const char*& reason) {
    const char* s = name.getString();
    int n = name.getSize();
    if (n == 0) {
        reason = "the name is empty";
        return false;
    }
    if (isSeparator(s[0])) {
        reason = "the name is an absolute path";
        return false;
    }
    if (rules == NameRules::kWindows && n >= 2 && s[1] == ':') {
        reason = "the name begins with a drive";
        return false;
    }
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && !isSeparator(s[i])) continue;
        // Component [start, i): Windows drops trailing dots and blanks, so
        // "..", ". ." and "..." all lead to the parent or the directory itself.
        bool onlyDotsAndBlanks = i > start;
        for (int k = start; k < i && onlyDotsAndBlanks; ++k)
            onlyDotsAndBlanks = s[k] == '.' || s[k] == ' ';
        if (onlyDotsAndBlanks) {
            reason = "the name has a \".\" or \"..\" component";
            return false;
        }
        start = i + 1;
    }
    return true;
}

bool equalsIgnoreAsciiCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// One component with the rules applied; false when nothing is left of it.
bool mapComponent(const char* s, int n, NameRules rules, StringBuffer& out) {
    out.clear();
    const bool windows = rules == NameRules::kWindows;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\r' || c == '\n') continue;
        const bool refused = c < 0x20 || c == 0x7F || (windows && std::strchr(":*?\"<>|", c));
        out.appendChar(refused ? '_' : s[i]);
    }
    if (!windows) return out.getSize() > 0;
    while (out.getSize() > 0 && (out.lastChar() == '.' || out.lastChar() == ' ')) out.shorten(1);
    if (out.getSize() == 0) return false;
    if (isReservedDeviceName(out.getString())) out.prepend("_");
    return true;
}

}  // namespace

bool isReservedDeviceName(const char* component) {
    // The device part ends at the first dot; Windows ignores blanks before it.
    size_t n = std::strcspn(component, ".");
    while (n > 0 && component[n - 1] == ' ') --n;
    static const char* const kNames[] = {"con", "prn", "aux", "nul", "clock$", "conin$", "conout$"};
    for (const char* name : kNames)
        if (n == std::strlen(name) && equalsIgnoreAsciiCase(component, name, n)) return true;
    if (n < 4 ||
        !(equalsIgnoreAsciiCase(component, "com", 3) || equalsIgnoreAsciiCase(component, "lpt", 3)))
        return false;
    const char* digit = component + 3;
    if (n == 4) return *digit >= '0' && *digit <= '9';
    // Superscript one, two and three (U+00B9, U+00B2, U+00B3) count as digits.
    return n == 5 && static_cast<unsigned char>(digit[0]) == 0xC2 &&
           std::strchr("\xB9\xB2\xB3", digit[1]) != nullptr && digit[1] != 0;
}

NameRules nameRulesFor(bool payloadHasModes) {
#ifdef _WIN32
    (void)payloadHasModes;
    return NameRules::kWindows;
#else
    return payloadHasModes ? NameRules::kPosix : NameRules::kWindows;
#endif
}

bool EntryPath::assign(const StringBuffer& name, const char*& reason, NameRules rules) {
    m_text.clear();
    m_count = 0;
    // The name as decoded (bytes that are not UTF-8 dropped), with its line
    // breaks dropped, and trimmed, is checked besides the name as stored:
    // each could bring a separator or a drive to the front.
    XString stored, decoded;
    stored.setFromUtf8(name.getString());
    decoded.setFromWide(stored.getWide());
    StringBuffer plain(decoded.getUtf8());
    plain.removeChar('\r');
    plain.removeChar('\n');
    StringBuffer trimmed(plain);
    trimmed.trim();
    if (!isSafeName(name, rules, reason) || !isSafeName(plain, rules, reason) ||
        !isSafeName(trimmed, rules, reason))
        return false;

    const char* s = plain.getString();
    const int n = plain.getSize();
    StringBuffer component;
    for (int start = 0; start < n;) {
        int end = start;
        while (end < n && !isSeparator(s[end])) ++end;
        if (mapComponent(s + start, end - start, rules, component)) {
            if (m_count > 0) m_text.appendChar('\\');
            m_text.appendSb(component);
            ++m_count;
        }
        start = end + 1;
    }
    if (m_count == 0) {
        reason = "the name is empty";
        return false;
    }
    return true;
}

bool nextPathComponent(const StringBuffer& text, int& offset, StringBuffer& out) {
    const char* s = text.getString();
    const int n = text.getSize();
    if (offset >= n) return false;
    int end = offset;
    while (end < n && s[end] != '\\') ++end;
    out.clear();
    out.appendN(s + offset, end - offset);
    offset = end + 1;
    return true;
}
