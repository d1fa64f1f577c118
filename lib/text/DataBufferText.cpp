// The operations of DataBuffer that treat its content as text: appending a
// byte string, lower-casing UTF-16 units, encoding into a content coding.
#include "base/DataBuffer.h"

#include "text/ContentCoding.h"
#include "text/LowerCase.h"
#include "text/StringBuffer.h"

// Appends getSize() bytes from getString() and returns what append returns.
bool DataBuffer::appendStringBuffer(const StringBuffer& sb) {
    return append(sb.getString(), static_cast<uint32_t>(sb.getSize()));
}

// Works on whole little-endian units, so an odd trailing byte is left as it is and zero units are
// skipped. A-Z and U+00C0-U+00DE, except U+00D7, are lowered by adding 0x20; for example, U+00C9
// becomes U+00E9. Other units go through lowerCaseUnit.
void DataBuffer::toLowerWide() {
    check();
    if (!m_data) return;
    for (uint32_t i = 0; i + 2 <= m_size; i += 2) {
        uint16_t u = static_cast<uint16_t>(m_data[i] | (m_data[i + 1] << 8));
        if (u == 0) continue;
        if (u < 0x80) {
            if (u >= 'A' && u <= 'Z') u = static_cast<uint16_t>(u + 0x20);
        } else if (u >= 0xC0 && u <= 0xDE && u != 0xD7) {
            u = static_cast<uint16_t>(u + 0x20);
        } else {
            u = lowerCaseUnit(u);
        }
        m_data[i] = static_cast<uint8_t>(u);
        m_data[i + 1] = static_cast<uint8_t>(u >> 8);
    }
}

// Accepts the same names and gives the same results as encodeByName, applied to this buffer's own
// bytes.
bool DataBuffer::encodeTo(const char* codingName, StringBuffer& out) const {
    check();
    StringBuffer name(codingName);
    name.trim();
    ContentCoding coding;
    if (name.equalsIgnoreCase("base64") || name.equalsIgnoreCase("base-64")) {
        encodeBase64(m_data, m_size, out);
    } else if (name.equalsIgnoreCase("qp") || name.equalsIgnoreCase("quoted-printable")) {
        coding.encodeQuotedPrintable(m_data, m_size, out);
    } else if (name.equalsIgnoreCase("hex") || name.equalsIgnoreCase("hexidecimal")) {
        coding.encodeHex(m_data, m_size, out);
    } else if (name.equalsIgnoreCase("asc") || name.equalsIgnoreCase("ansi")) {
        if (m_size) out.appendN(m_data, static_cast<int>(m_size));
    } else {
        out.clear();
        return false;
    }
    return true;
}
