#include "platform/DllSearchPath.h"

#ifdef _WIN32
#include "platform/WinApi.h"
#endif

namespace qv {

void useSystemDllsOnly() {
#ifdef _WIN32
    // Looked up rather than imported: Windows 7 has it only with update
    // KB2533623, and a missing import would keep the program from starting.
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void*>(
        kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr));
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The older search order, which loads that ask for it still take (and
    // all loads where the call above is missing), loses the current
    // directory.
    SetDllDirectoryW(L"");
#endif
}

}  // namespace qv
