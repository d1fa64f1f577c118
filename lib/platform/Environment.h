#pragma once

class StringBuffer;

// The process environment, in UTF-8.
namespace qv {

// The value of an environment variable as UTF-8 (on Windows read through the
// wide call, so non-ASCII values survive whatever the ANSI code page; the
// name is matched ignoring case there). False when it is not set.
bool getEnvironmentVariable(const char* utf8Name, StringBuffer& utf8Value);

// Sets an environment variable of this process (inherited by the children
// it starts) through the wide call; a null value removes the variable.
bool setEnvironmentVariable(const char* utf8Name, const char* utf8Value);

// Replaces each %NAME% in text by the variable's value; a variable that is
// not set, and "%%", leave nothing. A '%' without a partner stays. False
// when memory runs out.
bool expandEnvironmentVariables(StringBuffer& text);

}  // namespace qv
