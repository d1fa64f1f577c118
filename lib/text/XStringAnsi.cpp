// The operations of XString that convert to or from the system's ANSI code
// page of the moment.
#include "text/XString.h"

#include <cstring>

#include "text/AnsiCodePage.h"

namespace {

const char16_t kEmptyWide[1] = {0};

bool setFromBuffer(StringBuffer& sb, const DataBuffer& db) {
    sb.clear();
    return sb.appendN(db.getData(), static_cast<int>(db.getSize()));
}

}  // namespace

const char* XString::getUtf8() const {
    if (m_utf8Current) return m_utf8.getString();
    DataBuffer converted;
    if (m_ansiCurrent) {
        convertText(qv::ansiCodePage(), kUtf8Cp, m_ansi.getString(),
                    static_cast<uint32_t>(m_ansi.getSize()), converted);
    } else if (m_wideCurrent) {
        if (m_wide.getSize() >= 4)
            convertText(kWideCp, kUtf8Cp, m_wide.getData(), m_wide.getSize() - 2, converted);
    } else {
        makeEmpty();
        return m_utf8.getString();
    }
    setFromBuffer(m_utf8, converted);
    m_utf8Current = true;
    return m_utf8.getString();
}

const char16_t* XString::getWide() const {
    if (!m_wideCurrent) {
        if (!m_utf8Current && !m_ansiCurrent) {
            makeEmpty();
        } else {
            m_wide.clear();
            if (m_utf8Current)
                convertText(kUtf8Cp, kWideCp, m_utf8.getString(),
                            static_cast<uint32_t>(m_utf8.getSize()), m_wide);
            else
                convertText(qv::ansiCodePage(), kWideCp, m_ansi.getString(),
                            static_cast<uint32_t>(m_ansi.getSize()), m_wide);
            m_wide.append(kWideTerminator, 2);
            m_wideCurrent = true;
        }
    }
    // Storage can be missing only after memory ran out.
    if (m_wide.getSize() < 2) return kEmptyWide;
    return reinterpret_cast<const char16_t*>(m_wide.getData());
}

const char* XString::getAnsi() const {
    if (m_ansiCurrent) return m_ansi.getString();
    DataBuffer converted;
    bool exact = true;
    if (m_utf8Current) {
        exact = convertText(kUtf8Cp, qv::ansiCodePage(), m_utf8.getString(),
                            static_cast<uint32_t>(m_utf8.getSize()), converted);
    } else if (m_wideCurrent) {
        if (m_wide.getSize() >= 4)
            exact = convertText(kWideCp, qv::ansiCodePage(), m_wide.getData(), m_wide.getSize() - 2,
                                converted);
    } else {
        makeEmpty();
        return m_ansi.getString();
    }
    setFromBuffer(m_ansi, converted);
    m_ansiCurrent = true;
    m_fidelity = exact ? kExact : kLossy;
    return m_ansi.getString();
}

bool XString::canBeAnsi() const {
    if (m_fidelity == kExact) return true;
    if (m_fidelity == kLossy) return false;
    DataBuffer converted;
    bool exact;
    if (m_wideCurrent) {
        exact = m_wide.getSize() < 4 || convertText(kWideCp, qv::ansiCodePage(), m_wide.getData(),
                                                    m_wide.getSize() - 2, converted);
    } else if (!m_utf8Current) {
        return true;  // only the ANSI form is current: it is the text
    } else {
        exact = convertText(kUtf8Cp, qv::ansiCodePage(), m_utf8.getString(),
                            static_cast<uint32_t>(m_utf8.getSize()), converted);
    }
    if (exact && setFromBuffer(m_ansi, converted)) {
        m_ansiCurrent = true;
        m_fidelity = kExact;
    } else {
        m_ansi.clear();
        m_ansiCurrent = false;
        m_fidelity = kLossy;
    }
    return m_fidelity == kExact;
}

bool XString::containsIgnoreCase(const char* utf8) const {
    if (!utf8) return false;
    DataBuffer ansi;
    convertText(kUtf8Cp, qv::ansiCodePage(), utf8, static_cast<uint32_t>(std::strlen(utf8)), ansi);
    StringBuffer needle;
    if (!setFromBuffer(needle, ansi)) return false;
    return containsIgnoreCaseAnsi(needle.getString());
}

bool XString::ansiUnit(char c, uint16_t& unit) const {
    if (c == 0) return false;
    DataBuffer wide;
    convertText(qv::ansiCodePage(), kWideCp, &c, 1, wide);
    if (wide.getSize() != 2) return false;
    unit = static_cast<uint16_t>(wide.getData()[0] | (wide.getData()[1] << 8));
    return true;
}
