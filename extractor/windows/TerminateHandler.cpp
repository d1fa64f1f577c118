// The run-time's default handler for an uncaught exception prints the
// exception's demangled type, which links the whole C++ demangler into the
// program. Nothing in the extractor throws; should anything reach the
// handler, the process ends without the message.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
