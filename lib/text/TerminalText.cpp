#include "text/TerminalText.h"

#include <cstdint>

#include "text/StringBuffer.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

bool appendEscape(StringBuffer& out, const char* prefix, uint8_t code) {
    const char digits[] = {kHexDigits[code >> 4], kHexDigits[code & 15], 0};
    return out.append(prefix) && out.append(digits);
}

}  // namespace

bool appendTerminalText(StringBuffer& out, const char* text, bool keepLineBreaks) {
    StringBuffer shown;
    for (const char* p = text; p && *p; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        bool ok;
        if (keepLineBreaks && (c == '\n' || (c == '\r' && p[1] == '\n'))) {
            if (c == '\r') ++p;
            ok = shown.appendChar('\n');
        } else if (c == '\r' || c == '\n' || c == '\t') {
            ok = shown.append(c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t");
        } else if (c < 0x20 || c == 0x7f) {
            ok = appendEscape(shown, "\\x", c);
        } else if (c == 0xc2 && static_cast<uint8_t>(p[1]) >= 0x80 &&
                   static_cast<uint8_t>(p[1]) <= 0x9f) {
            // U+0080 to U+009F: a terminal reads them as controls (U+009B
            // begins a control sequence as ESC [ does).
            ++p;
            ok = appendEscape(shown, "\\u00", static_cast<uint8_t>(*p));
        } else {
            ok = shown.appendChar(*p);
        }
        if (!ok) return false;
    }
    return out.appendSb(shown);
}
