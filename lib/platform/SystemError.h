#pragma once
#include <cstdint>

class LogBase;
class StringBuffer;

// The operating system's error codes and their message texts.
namespace qv {

// The calling thread's last system error code.
uint32_t lastSystemError();

// Appends the system's message text for code (default language, inserts
// ignored), as the system gives it; false when it has none or memory ran out.
bool appendSystemMessageText(StringBuffer& out, uint32_t code);
// The same, then the whole of out trimmed of blanks and line breaks at both
// ends, as a log entry or a message takes it.
bool appendSystemMessage(StringBuffer& out, uint32_t code);

// Appends the system's own words for the calling thread's last failure:
// natively strerror of the error number behind it, on Windows the message
// text of the last error, without a line break at its end. Nothing when
// there is none.
void appendLastSystemReason(StringBuffer& out);

// Log entries for a system error: its text under "WindowsError" (nothing
// for code 0), and for the calling thread's last error also its code under
// "WindowsErrorCode".
bool logLastSystemError(LogBase& log);
bool logSystemError(LogBase& log, uint32_t code);

}  // namespace qv
