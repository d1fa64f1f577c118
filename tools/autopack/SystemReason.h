#pragma once
#include <string>

#include "platform/SystemError.h"
#include "text/StringBuffer.h"

// text, followed by ": " and the system's reason for the calling thread's
// last failure when it gives one.
inline std::string withSystemReason(const std::string& text) {
    StringBuffer reason;
    qv::appendLastSystemReason(reason);
    return reason.getSize() > 0 ? text + ": " + reason.getString() : text;
}
