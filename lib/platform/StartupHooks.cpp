// The platform layer's answers to the questions the layers below it cannot
// ask the system, installed before main. This file is linked into every
// program that links the library (lib/CMakeLists.txt), so the answers are
// in place before any of its code runs.
#include "platform/SystemCodePage.h"
#include "text/AnsiCodePage.h"

namespace {

struct StartupHooks {
    StartupHooks() { qv::setAnsiCodePageQuery(&qv::systemAnsiCodePage); }
} installed;

}  // namespace
