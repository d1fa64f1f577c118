#include "platform/SystemError.h"

#include "platform/WinApi.h"
#include "text/StringBuffer.h"

namespace qv {

uint32_t lastSystemError() { return GetLastError(); }

bool appendSystemMessageText(StringBuffer& out, uint32_t code) {
    char text[2048];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    return n > 0 && out.appendN(text, static_cast<int>(n));
}

}  // namespace qv
