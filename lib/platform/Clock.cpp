/*
 * Returns the system's millisecond tick count from GetTickCount.
 */
#include "platform/Clock.h"

#include "platform/WinApi.h"

namespace qv {

uint32_t millisecondTicks() { return GetTickCount(); }

}  // namespace qv
