#include "platform/SystemCodePage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace qv {

#ifdef _WIN32

int ansiCodePage() { return static_cast<int>(GetACP()); }

#else

int ansiCodePage() {
    const char* value = std::getenv("QV_ANSI_CODEPAGE");
    if (value && *value) {
        char* end = nullptr;
        long cp = std::strtol(value, &end, 10);
        if (*end == 0 && cp > 0 && cp <= 65535) return static_cast<int>(cp);
    }
    return 1252;
}

#endif

}  // namespace qv
