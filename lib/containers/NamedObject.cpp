#include "containers/NamedObject.h"

NamedObject::NamedObject(const char* name, StringBuffer* value) : m_name(name), m_value(value) {
    m_name.shrinkToFit();
}

NamedObject::~NamedObject() { delete m_value; }

void NamedObject::replaceValue(StringBuffer* value) {
    if (value == m_value) return;
    delete m_value;
    m_value = value;
}
