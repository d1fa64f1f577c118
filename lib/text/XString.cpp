#include "text/XString.h"

#include <cstring>

#include "text/EncodingConvert.h"
#include "text/LowerCase.h"

namespace {

bool hasBom(const char* bytes, int count) {
    return count >= 3 && static_cast<uint8_t>(bytes[0]) == 0xEF &&
           static_cast<uint8_t>(bytes[1]) == 0xBB && static_cast<uint8_t>(bytes[2]) == 0xBF;
}

uint32_t wideLength(const char16_t* text) {
    uint32_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace

XString::XString() { clear(); }

XString::~XString() = default;

// Conversion errors are not reported; the result says whether every
// character was converted.
bool XString::convertText(int fromCp, int toCp, const void* bytes, uint32_t n, DataBuffer& out) {
    EncodingConvert converter;
    return converter.convert(fromCp, toCp, bytes, n, out, nullptr);
}

const char* XString::skipBom(const char* text) {
    return text && hasBom(text, static_cast<int>(std::strlen(text))) ? text + 3 : text;
}

void XString::makeOnlyCurrent(Form form) {
    if (form != kUtf8Form) m_utf8.clear();
    if (form != kAnsiForm) m_ansi.clear();
    if (form != kWideForm) m_wide.clear();
    m_utf8Current = form == kUtf8Form;
    m_ansiCurrent = form == kAnsiForm;
    m_wideCurrent = form == kWideForm;
    // A text edited through its ANSI form is rendered exactly by it; after
    // any other edit the ANSI rendering has to be judged afresh.
    m_fidelity = form == kAnsiForm ? kExact : kUndetermined;
}

void XString::clear() { makeEmpty(); }

void XString::makeEmpty() const {
    m_utf8.clear();
    m_ansi.clear();
    m_wide.clear();
    m_wide.append(kWideTerminator, 2);
    m_utf8Current = m_ansiCurrent = m_wideCurrent = true;
    m_fidelity = kUndetermined;
}

bool XString::setFromAnsi(const char* text) {
    if (!text || !*text) {
        clear();
        return true;
    }
    if (!m_ansi.setString(text)) return false;
    makeOnlyCurrent(kAnsiForm);
    return true;
}

bool XString::setFromUtf8(const char* text) {
    if (!text || !*text) {
        clear();
        return true;
    }
    if (!m_utf8.setString(skipBom(text))) return false;
    makeOnlyCurrent(kUtf8Form);
    return true;
}

bool XString::setFromUtf8N(const char* bytes, int count) {
    if (!bytes || count <= 0) {
        clear();
        return true;
    }
    if (hasBom(bytes, count)) {
        bytes += 3;
        count -= 3;
    }
    m_utf8.clear();
    bool ok = m_utf8.appendN(bytes, count);
    makeOnlyCurrent(kUtf8Form);
    return ok;
}

bool XString::takeUtf8(StringBuffer& sb) {
    bool ok = m_utf8.takeFrom(sb);
    makeOnlyCurrent(kUtf8Form);
    return ok;
}

bool XString::setFromWide(const char16_t* text) {
    if (!text || !*text) {
        clear();
        return true;
    }
    m_wide.clear();
    bool ok = m_wide.append(text, (wideLength(text) + 1) * 2);
    makeOnlyCurrent(kWideForm);
    if (!ok) clear();
    return ok;
}

bool XString::copyFrom(const XString& other) {
    if (&other == this) return true;
    m_wide.clear();
    bool ok = m_utf8.setSb(other.m_utf8) && m_ansi.setSb(other.m_ansi) &&
              m_wide.appendBuffer(other.m_wide);
    if (!ok) {
        clear();
        return false;
    }
    m_utf8Current = other.m_utf8Current;
    m_ansiCurrent = other.m_ansiCurrent;
    m_wideCurrent = other.m_wideCurrent;
    m_fidelity = other.m_fidelity;
    return true;
}

// ---- appending -----------------------------------------------------------

bool XString::appendAnsi(const char* text) {
    if (!text || !*text) return true;
    getAnsi();
    bool ok = m_ansi.append(text);
    makeOnlyCurrent(kAnsiForm);
    return ok;
}

bool XString::appendUtf8(const char* text) {
    if (!text) return true;
    return appendUtf8N(text, static_cast<int>(std::strlen(text)));
}

bool XString::appendUtf8N(const char* bytes, int count) {
    if (!bytes || count <= 0) return true;
    if (hasBom(bytes, count)) {
        bytes += 3;
        count -= 3;
    }
    getUtf8();
    bool ok = m_utf8.appendN(bytes, count);
    makeOnlyCurrent(kUtf8Form);
    return ok;
}

bool XString::appendWide(const char16_t* text) {
    if (!text) return true;
    getWide();
    m_wide.shorten(2);
    bool ok = m_wide.append(text, wideLength(text) * 2) && m_wide.append(kWideTerminator, 2);
    makeOnlyCurrent(kWideForm);
    if (!ok) clear();
    return ok;
}

bool XString::appendX(const XString& other) {
    if (&other == this) {
        XString copy;
        return copy.copyFrom(other) && appendX(copy);
    }
    if (other.m_utf8Current) return appendUtf8N(other.m_utf8.getString(), other.m_utf8.getSize());
    if (other.m_wideCurrent) {
        if (other.m_wide.getSize() < 4) return true;
        return appendWide(reinterpret_cast<const char16_t*>(other.m_wide.getData()));
    }
    return appendAnsi(other.m_ansi.getString());
}

// ---- queries ---------------------------------------------------------------

int XString::getNumChars() const {
    if (m_ansiCurrent) return m_ansi.getSize();
    getWide();
    uint32_t size = m_wide.getSize();
    return size < 2 ? 0 : static_cast<int>((size - 2) / 2);
}

bool XString::isEmpty() const {
    if (m_utf8Current) return m_utf8.getSize() == 0;
    if (m_ansiCurrent) return m_ansi.getSize() == 0;
    return m_wide.getSize() <= 2;
}

void XString::dropAnsiIfLossy() const {
    if (m_fidelity != kLossy) return;
    m_ansi.clear();
    m_ansiCurrent = false;
}

bool XString::equalsAnsi(const char* text) const {
    getAnsi();
    bool equal = m_ansi.equals(text);
    dropAnsiIfLossy();
    return equal;
}

bool XString::containsIgnoreCaseAnsi(const char* text) const {
    getAnsi();
    bool found = m_ansi.containsIgnoreCase(text);
    dropAnsiIfLossy();
    return found;
}

bool XString::beginsWithUtf8(const char* utf8) const {
    if (!utf8) return false;
    getUtf8();
    return m_utf8.beginsWith(skipBom(utf8));
}

bool XString::endsWithUtf8(const char* utf8) const {
    if (!utf8) return false;
    getUtf8();
    return m_utf8.endsWith(skipBom(utf8));
}

bool XString::containsUtf8(const char* utf8) const {
    if (!utf8) return false;
    getUtf8();
    return m_utf8.contains(skipBom(utf8));
}

bool XString::endsWithStr(const char* text) const {
    if (!text) return true;
    getUtf8();
    return m_utf8.endsWith(text);
}

int XString::indexOfUtf8(const char* utf8) const {
    if (!utf8) return -1;
    const char* text = getUtf8();
    const char* hit = std::strstr(text, utf8);
    if (!hit) return -1;
    DataBuffer prefix;
    convertText(kUtf8Cp, kWideCp, text, static_cast<uint32_t>(hit - text), prefix);
    return static_cast<int>(prefix.getSize() / 2);
}

// ---- edits -----------------------------------------------------------------

void XString::trim() {
    getUtf8();
    int before = m_utf8.getSize();
    m_utf8.trim();
    if (m_utf8.getSize() != before) makeOnlyCurrent(kUtf8Form);
}

bool XString::replaceFirstUtf8(const char* find, const char* replacement) {
    getUtf8();
    if (!m_utf8.replaceFirst(find, replacement)) return false;
    makeOnlyCurrent(kUtf8Form);
    return true;
}

bool XString::replaceLastUtf8(const char* find, const char* replacement) {
    getUtf8();
    if (!m_utf8.replaceLast(find, replacement)) return false;
    makeOnlyCurrent(kUtf8Form);
    return true;
}

void XString::shortenChars(int count) {
    if (count <= 0) return;
    getWide();
    uint32_t units = m_wide.getSize() < 2 ? 0 : (m_wide.getSize() - 2) / 2;
    if (static_cast<uint32_t>(count) >= units) {
        clear();
        return;
    }
    m_wide.shorten(2 * static_cast<uint32_t>(count) + 2);
    m_wide.append(kWideTerminator, 2);
    makeOnlyCurrent(kWideForm);
}

void XString::toLowerCase() {
    getWide();
    lowerCaseUnits(m_wide);
    makeOnlyCurrent(kWideForm);
}

namespace {

bool containsUnit(const DataBuffer& wide, uint16_t unit) {
    const uint8_t* p = wide.getData();
    for (uint32_t i = 0; i + 2 <= wide.getSize(); i += 2)
        if (static_cast<uint16_t>(p[i] | (p[i + 1] << 8)) == unit) return true;
    return false;
}

}  // namespace

void XString::replaceAnsiChar(char from, char to) {
    uint16_t f = 0, t = 0;
    if (!ansiUnit(from, f) || !ansiUnit(to, t)) return;
    getWide();
    if (!containsUnit(m_wide, f)) return;
    m_wide.replaceWideChar(f, t);
    makeOnlyCurrent(kWideForm);
}

void XString::removeAnsiChar(char c) {
    uint16_t u = 0;
    if (!ansiUnit(c, u)) return;
    getWide();
    if (!containsUnit(m_wide, u)) return;
    m_wide.removeWideChar(u);
    makeOnlyCurrent(kWideForm);
}
