#pragma once
#include "text/XString.h"

// The text strings' UTF-16 form is the wide character text of the Windows
// calls (wchar_t is 16 bits there).
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide calls take UTF-16");

inline const wchar_t* wide(const XString& text) {
    return reinterpret_cast<const wchar_t*>(text.getWide());
}

inline void setFromWide(XString& text, const wchar_t* wideText) {
    text.setFromWide(reinterpret_cast<const char16_t*>(wideText));
}
