#pragma once

namespace qv {

// From now on, the DLLs the process loads by name (the system's own
// helpers included) come from the system folder alone: not from the
// program's folder, where a downloaded program may lie beside anyone's
// "version.dll", nor from the current directory. Windows programs call it
// first thing in their entry point. The POSIX dynamic linker searches
// neither place, so natively there is nothing to do.
void useSystemDllsOnly();

}  // namespace qv
