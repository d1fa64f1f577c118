// The operations of LogBase that record a system error: its code and the
// system's text for it.
#include "log/LogBase.h"

#include "platform/SystemError.h"
#include "text/StringBuffer.h"

bool LogBase::logLastWindowsError() {
    uint32_t code = qv::lastSystemError();
    StringBuffer text;
    text.appendSystemMessage(code);
    logData("WindowsError", text.getString());
    return logDataHex("WindowsErrorCode", code);
}

bool LogBase::logWindowsError(uint32_t code) {
    if (code == 0) return true;
    StringBuffer text;
    text.appendSystemMessage(code);
    return logData("WindowsError", text.getString());
}
