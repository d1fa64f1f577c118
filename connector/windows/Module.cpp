#include "windows/Module.h"

namespace relaywire {
namespace {

HMODULE recordedModule = nullptr;

}  // namespace

HMODULE libraryModule() { return recordedModule; }

}  // namespace relaywire

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) relaywire::recordedModule = instance;
    return TRUE;
}
