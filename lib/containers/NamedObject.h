#pragma once

#include "base/QuiverObject.h"
#include "text/StringBuffer.h"

// A name with an owned value (which may be null).
class NamedObject : public QuiverObject {
public:
    NamedObject(const char* name, StringBuffer* value);
    ~NamedObject() override;

    const StringBuffer& name() const { return m_name; }
    StringBuffer* value() const { return m_value; }
    void replaceValue(StringBuffer* value);  // deletes the old value

private:
    StringBuffer m_name;
    StringBuffer* m_value;
};
