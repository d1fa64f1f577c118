#include "base/Memory.h"

#include <cstdio>
#include <cstdlib>

namespace qv {
namespace {
AllocHook g_hook = nullptr;
}

void* allocBytes(size_t n) {
    if (g_hook && !g_hook(n)) return nullptr;
    return std::malloc(n ? n : 1);
}

void freeBytes(void* p) { std::free(p); }

void setAllocHook(AllocHook hook) { g_hook = hook; }

void fatalObjectError(const char* what) {
    std::fprintf(stderr, "fatal: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace qv
