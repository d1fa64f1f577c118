#include "platform/SystemError.h"

#include <cstring>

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
    return n > 0 && out.appendN(text, static_cast<int>(n));
}

void appendLastSystemReason(StringBuffer& out) {
#ifndef _WIN32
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

}  // namespace qv
