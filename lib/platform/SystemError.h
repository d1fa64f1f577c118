#pragma once
#include <cstdint>

class StringBuffer;

// The operating system's error codes and their message texts.
namespace qv {

// The calling thread's last system error code.
uint32_t lastSystemError();

// Appends the system's message text for code (default language, inserts
// ignored), as the system gives it; false when it has none or memory ran out.
bool appendSystemMessageText(StringBuffer& out, uint32_t code);

}  // namespace qv
