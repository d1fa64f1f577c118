#pragma once

namespace qv {

// The system's 8-bit ("ANSI") code page at this moment. Windows: GetACP.
// Elsewhere 1252, unless the environment variable QV_ANSI_CODEPAGE holds
// another positive code-page number.
int systemAnsiCodePage();

}  // namespace qv
