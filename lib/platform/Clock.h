#pragma once
#include <cstdint>

namespace qv {

// Milliseconds since some moment at start-up, from the system's monotonic
// tick count; wraps after about 49 days, so only differences count.
uint32_t millisecondTicks();

}  // namespace qv
