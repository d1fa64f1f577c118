#include "xml/AttributeSet.h"

#include <cstring>

#include "xml/XmlEscape.h"

namespace {
constexpr int kMaxRemovals = 101;
}

AttributeSet::AttributeSet() : m_bytes(50), m_lengths(6, 15) {}

bool AttributeSet::append(const char* name, const char* value) {
    if (!name) name = "";
    if (!value) value = "";
    int nameLength = static_cast<int>(std::strlen(name));
    int valueLength = static_cast<int>(std::strlen(value));
    if (!m_bytes.ensureRoom(nameLength + valueLength)) return false;
    if (!m_lengths.append(nameLength)) return false;
    if (!m_lengths.append(valueLength)) {
        m_lengths.removeAt(m_lengths.count() - 1);
        return false;
    }
    // Room was reserved above, so these cannot fail.
    m_bytes.appendN(name, nameLength);
    m_bytes.appendN(value, valueLength);
    return true;
}

// Index of the first pair named `name`, with the byte offset of its name;
// -1 when there is none.
int AttributeSet::find(const char* name, int& offset) const {
    if (!name) return -1;
    size_t want = std::strlen(name);
    const char* bytes = m_bytes.getString();
    int pos = 0;
    int pairs = count();
    for (int i = 0; i < pairs; ++i) {
        int nameLength = m_lengths.itemAt(2 * i);
        if (static_cast<size_t>(nameLength) == want && std::memcmp(bytes + pos, name, want) == 0) {
            offset = pos;
            return i;
        }
        pos += nameLength + m_lengths.itemAt(2 * i + 1);
    }
    return -1;
}

bool AttributeSet::getValue(const char* name, StringBuffer& out) const {
    int offset = 0;
    int i = find(name, offset);
    if (i < 0) return false;
    out.clear();
    return out.appendN(m_bytes.getString() + offset + m_lengths.itemAt(2 * i),
                       m_lengths.itemAt(2 * i + 1));
}

bool AttributeSet::hasName(const char* name) const {
    int offset = 0;
    return find(name, offset) >= 0;
}

bool AttributeSet::hasNameValue(const char* name, const char* value) const {
    if (!name) return false;
    if (!value) value = "";
    size_t nameLength = std::strlen(name), valueLength = std::strlen(value);
    int n;
    for (int i = 0; i < count(); ++i) {
        const char* p = nameAt(i, n);
        if (static_cast<size_t>(n) != nameLength || std::memcmp(p, name, nameLength) != 0) continue;
        p = valueAt(i, n);
        if (static_cast<size_t>(n) == valueLength && std::memcmp(p, value, valueLength) == 0)
            return true;
    }
    return false;
}

bool AttributeSet::removeFirst(const char* name) {
    int offset = 0;
    int i = find(name, offset);
    if (i < 0) return false;
    m_bytes.removeRange(offset, m_lengths.itemAt(2 * i) + m_lengths.itemAt(2 * i + 1));
    m_lengths.removeAt(2 * i + 1);
    m_lengths.removeAt(2 * i);
    return true;
}

void AttributeSet::removeAll(const char* name) {
    for (int n = 0; n < kMaxRemovals && removeFirst(name); ++n) {
    }
}

const char* AttributeSet::nameAt(int i, int& length) const {
    const char* bytes = m_bytes.getString();
    int pos = 0;
    for (int k = 0; k < 2 * i; ++k) pos += m_lengths.itemAt(k);
    length = m_lengths.itemAt(2 * i);
    return bytes + pos;
}

const char* AttributeSet::valueAt(int i, int& length) const {
    int nameLength;
    const char* name = nameAt(i, nameLength);
    length = m_lengths.itemAt(2 * i + 1);
    return name + nameLength;
}

bool AttributeSet::writeAll(StringBuffer& out) const {
    const char* p = m_bytes.getString();
    int entries = m_lengths.count();
    for (int k = 0; k + 1 < entries; k += 2) {
        int nameLength = m_lengths.itemAt(k), valueLength = m_lengths.itemAt(k + 1);
        if (!out.appendChar(' ') || !out.appendN(p, nameLength) || !out.appendN("=\"", 2))
            return false;
        p += nameLength;
        if (!xmlEscapeAppend(out, p, valueLength, true) || !out.appendChar('"')) return false;
        p += valueLength;
    }
    return true;
}
