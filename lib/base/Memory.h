#pragma once
#include <cstddef>

// Every block the library allocates for its buffers goes through here, so
// that out-of-memory paths can be exercised: a test installs a hook that
// makes chosen allocations fail.
namespace qv {

void* allocBytes(size_t n);  // null when memory runs out
void freeBytes(void* p);

// Returns true to let the allocation of n bytes proceed, false to fail it.
using AllocHook = bool (*)(size_t n);
void setAllocHook(AllocHook hook);

// Stops the process at once (corrupted or destroyed object in use).
[[noreturn]] void fatalObjectError(const char* what);

}  // namespace qv
