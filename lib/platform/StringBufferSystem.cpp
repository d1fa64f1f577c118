// The operations of StringBuffer that ask the operating system: the text of
// a system error and the values of environment variables.
#include "text/StringBuffer.h"

#include <cstring>

#include "platform/Environment.h"
#include "platform/SystemError.h"

bool StringBuffer::appendLastError() { return appendSystemMessage(qv::lastSystemError()); }

bool StringBuffer::appendSystemMessage(uint32_t code) {
    check();
    bool ok = qv::appendSystemMessageText(*this, code);
    trim();
    return ok;
}

bool StringBuffer::expandEnvVars() {
    check();
    StringBuffer result;
    const char* p = m_data;
    bool found = false;
    // Each %name% pair is replaced by the variable's value, left to right; an unset variable or an
    // empty name ("%%") becomes nothing. With HOME=/h, "a%HOME%b" becomes "a/hb", and a lone '%'
    // with no closing one stays in the tail.
    for (;;) {
        const char* open = std::strchr(p, '%');
        if (!open) break;
        const char* close = std::strchr(open + 1, '%');
        if (!close) break;
        found = true;
        if (!result.appendN(p, static_cast<int>(open - p))) return false;
        StringBuffer name(open + 1, static_cast<int>(close - open - 1), 0);
        StringBuffer value;
        if (name.getSize() > 0 && qv::getEnvironmentVariable(name.getString(), value) &&
            !result.appendSb(value))
            return false;
        p = close + 1;
    }
    // Without any pair the text is left exactly as it was.
    if (!found) return true;
    if (!result.append(p)) return false;
    return setSb(result);
}
