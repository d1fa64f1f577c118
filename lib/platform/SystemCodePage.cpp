/*
 * Reports the current 8-bit code page straight from GetACP, read afresh on each call.
 */
#include "platform/SystemCodePage.h"

#include "platform/WinApi.h"

namespace qv {

int systemAnsiCodePage() { return static_cast<int>(GetACP()); }

}  // namespace qv
