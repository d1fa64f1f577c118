#pragma once
// The library's own module, recorded when Windows loads it.
#include <windows.h>

namespace relaywire {

HMODULE libraryModule();

}  // namespace relaywire
