/*
 * Reads, sets and expands process environment variables in UTF-8, converting names and values
 * through XString for the wide calls. expandEnvironmentVariables looks up each %NAME% through
 * getEnvironmentVariable.
 */
#include "platform/Environment.h"

#include <cstring>

#include "base/DataBuffer.h"
#include "platform/WinApi.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace qv {

bool getEnvironmentVariable(const char* utf8Name, StringBuffer& utf8Value) {
    utf8Value.clear();
    XString name;
    // A null or empty name, or one that cannot be converted, counts as not set.
    if (!utf8Name || !*utf8Name || !name.setFromUtf8(utf8Name)) return false;
    const char16_t* wideName = name.getWide();
    if (!wideName) return false;
    // The value may change between the call that sizes it and the call
    // that reads it, so ask again until it fits.
    DataBuffer units;
    // Counted in WCHARs, so a value shorter than 256 characters is read in one call.
    DWORD size = 256;
    for (;;) {
        if (!units.ensureCapacity(size * sizeof(WCHAR))) return false;
        WCHAR* buffer = reinterpret_cast<WCHAR*>(units.getData());
        // Cleared first so that an error left over from an earlier call cannot pass for "not
        // found".
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(asWide(wideName), buffer, size);
        // An empty value also gives 0; only the error tells it from none.
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
        if (n < size) {
            buffer[n] = 0;
            XString value;
            return value.setFromWide(fromWide(buffer)) && utf8Value.append(value.getUtf8());
        }
        // When the buffer is too small, the call returns the size it needs, terminator included. A
        // 300-character value returns 301 against 256, the buffer grows to 301 units, and the next
        // call returns 300, which fits.
        size = n;
    }
}

bool setEnvironmentVariable(const char* utf8Name, const char* utf8Value) {
    XString name, value;
    if (!utf8Name || !name.setFromUtf8(utf8Name)) return false;
    if (utf8Value && !value.setFromUtf8(utf8Value)) return false;
    const char16_t* wideName = name.getWide();
    const char16_t* wideValue = utf8Value ? value.getWide() : nullptr;
    if (!wideName || (utf8Value && !wideValue)) return false;
    return SetEnvironmentVariableW(asWide(wideName), wideValue ? asWide(wideValue) : nullptr) != 0;
}

bool expandEnvironmentVariables(StringBuffer& text) {
    StringBuffer result;
    const char* p = text.getString();
    bool found = false;
    for (;;) {
        const char* open = std::strchr(p, '%');
        if (!open) break;
        const char* close = std::strchr(open + 1, '%');
        if (!close) break;
        found = true;
        if (!result.appendN(p, static_cast<int>(open - p))) return false;
        // The name is the text between the two signs. For "%%" it is empty and adds nothing, just
        // as an unset variable does.
        StringBuffer name(open + 1, static_cast<int>(close - open - 1), 0);
        StringBuffer value;
        if (name.getSize() > 0 && getEnvironmentVariable(name.getString(), value) &&
            !result.appendSb(value))
            return false;
        // Scanning resumes after the closing sign. With X set to 1, "a%X%b%" leaves "b%" with no
        // partner and gives "a1b%".
        p = close + 1;
    }
    // Text with no complete pair is left as it was.
    if (!found) return true;
    if (!result.append(p)) return false;
    return text.setSb(result);
}

}  // namespace qv
