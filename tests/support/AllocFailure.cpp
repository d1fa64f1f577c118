#include "AllocFailure.h"

#include "base/Memory.h"

namespace {
int g_allowed = 0;
size_t g_minFailingSize = 0;
bool countdown(size_t n) { return n < g_minFailingSize || g_allowed-- > 0; }
}  // namespace

AllocFailure::AllocFailure(int allowed, size_t minFailingSize) {
    g_allowed = allowed;
    g_minFailingSize = minFailingSize;
    qv::setAllocHook(countdown);
}

AllocFailure::~AllocFailure() { qv::setAllocHook(nullptr); }
