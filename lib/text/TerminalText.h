#pragma once

class StringBuffer;

// Text from outside (entry names from a payload, settings texts) as it may
// be written to a terminal: appends the UTF-8 text to out with every control
// character in a visible form, so that the text cannot move the cursor,
// erase or recolour what the terminal shows. CR, LF and tab become \r, \n
// and \t, the other C0 controls and DEL \xHH (lower-case digits), the C1
// controls (U+0080 to U+009F) \u0080 to \u009f; everything else, bytes that
// are not UTF-8 included, passes unchanged. With keepLineBreaks, LF and
// CR LF stay line breaks (both written as LF), for a text of several lines;
// a CR alone is still escaped. False when memory runs out; out is then as
// it was.
bool appendTerminalText(StringBuffer& out, const char* text, bool keepLineBreaks);
