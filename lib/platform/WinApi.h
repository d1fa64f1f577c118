#pragma once
// The platform seam: the Windows API as the platform layer calls it. The
// Windows builds get the system's own declarations; the native build gets
// a small stand-in that implements, over POSIX, exactly the calls this
// library makes. Only sources in this folder include this header.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincrypt.h>
#else
#include "platform/posix/WinStandIn.h"
#endif

namespace qv {

// UTF-16 text as the wide system calls take it; the library's char16_t
// units have the layout of the system's wide characters in both builds.
inline const WCHAR* asWide(const char16_t* units) { return reinterpret_cast<const WCHAR*>(units); }
inline WCHAR* asWide(char16_t* units) { return reinterpret_cast<WCHAR*>(units); }
inline const char16_t* fromWide(const WCHAR* units) {
    return reinterpret_cast<const char16_t*>(units);
}

}  // namespace qv
