#include "platform/SystemError.h"

#include <cstring>

#include "log/LogBase.h"
#include "platform/WinApi.h"
#include "text/StringBuffer.h"
#ifndef _WIN32
#include "platform/posix/StandIn.h"
#endif

namespace qv {

uint32_t lastSystemError() { return GetLastError(); }

bool appendSystemMessageText(StringBuffer& out, uint32_t code) {
    char text[2048];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    // When FormatMessageA gives no text, n is 0 and nothing is appended.
    return n > 0 && out.appendN(text, static_cast<int>(n));
}

bool appendSystemMessage(StringBuffer& out, uint32_t code) {
    bool ok = appendSystemMessageText(out, code);
    out.trim();
    return ok;
}

void appendLastSystemReason(StringBuffer& out) {
#ifndef _WIN32
    // When the last error was made from an error number, strerror of that number is used instead
    // of the translated code.
    if (const int err = standin::lastErrno()) {
        out.append(std::strerror(err));
        return;
    }
#endif
    const uint32_t code = lastSystemError();
    if (code == 0) return;
    StringBuffer text;
    if (!appendSystemMessageText(text, code)) return;
    while (text.lastChar() == '\n' || text.lastChar() == '\r') text.shorten(1);
    out.appendSb(text);
}

bool logLastSystemError(LogBase& log) {
    // Read once, so the text and the hexadecimal code logged describe the same error.
    uint32_t code = lastSystemError();
    StringBuffer text;
    appendSystemMessage(text, code);
    log.logData("WindowsError", text.getString());
    return log.logDataHex("WindowsErrorCode", code);
}

bool logSystemError(LogBase& log, uint32_t code) {
    if (code == 0) return true;
    StringBuffer text;
    appendSystemMessage(text, code);
    return log.logData("WindowsError", text.getString());
}

}  // namespace qv
