#pragma once
#include <cstdio>

namespace qv {

// Whether the stream goes to a terminal (a console on Windows), where a
// line may be redrawn in place.
bool isTerminal(FILE* stream);

}  // namespace qv
