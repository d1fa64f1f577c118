#pragma once
// Text as the exports carry it (UTF-16 in srChar units) and its conversion
// to and from the UTF-8 the SignalR client works in.
#include "relaywire.h"

#include <cpprest/asyncrt_utils.h>

#include <string>
#include <type_traits>

namespace relaywire {

using srString = std::basic_string<srChar>;
static_assert(std::is_same<srString, utf16string>::value,
              "srChar is the HTTP library's UTF-16 code unit");

inline srString toWide(const std::string& utf8) {
    return utility::conversions::utf8_to_utf16(utf8);
}
inline std::string toUtf8(const srString& wide) {
    return utility::conversions::utf16_to_utf8(wide);
}
// A zero-terminated text from the host; null reads as empty.
inline srString hostText(const srChar* text) {
    return text != nullptr ? srString(text) : srString();
}

}  // namespace relaywire
