#pragma once
#include "base/ExtIntArray.h"
#include "text/StringBuffer.h"

// All attributes of one element: names and values back to back in one byte
// string, their lengths (name, value, name, value, ...) in one integer list.
// Pairs keep their insertion order; names may repeat.
class AttributeSet {
public:
    AttributeSet();
    AttributeSet(const AttributeSet&) = delete;
    AttributeSet& operator=(const AttributeSet&) = delete;
    virtual ~AttributeSet() = default;

    // False when memory runs out; the set is then unchanged.
    bool append(const char* name, const char* value);
    bool getValue(const char* name, StringBuffer& out) const;
    bool hasName(const char* name) const;
    bool hasNameValue(const char* name, const char* value) const;
    int count() const { return m_lengths.count() / 2; }
    int byteCount() const { return m_bytes.getSize(); }
    bool removeFirst(const char* name);
    void removeAll(const char* name);

    // Each pair as ` name="value"`, the value escaped for an attribute.
    bool writeAll(StringBuffer& out) const;

    // Direct views of pair i (not zero-terminated).
    const char* nameAt(int i, int& length) const;
    const char* valueAt(int i, int& length) const;

private:
    int find(const char* name, int& offset) const;

    StringBuffer m_bytes;
    ExtIntArray m_lengths;
};
