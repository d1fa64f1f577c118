// The message strings as the string resources of the DLL (relaywire.rc).
#include "StringTable.h"
#include "windows/Module.h"

#include <algorithm>
#include <cstring>

namespace relaywire {

int loadMessageString(int id, char* buffer, int bufferSize) {
    if (buffer == nullptr || bufferSize <= 0) return 0;
    buffer[0] = '\0';
    wchar_t wide[messageBufferSize];
    int units = LoadStringW(libraryModule(), static_cast<UINT>(id), wide, messageBufferSize);
    if (units <= 0) return 0;
    // The resource texts are ASCII: UTF-8 and the ANSI code page agree.
    char narrow[messageBufferSize * 3];
    int length =
        WideCharToMultiByte(CP_UTF8, 0, wide, units, narrow, sizeof narrow, nullptr, nullptr);
    length = std::max(0, std::min(length, bufferSize - 1));
    std::memcpy(buffer, narrow, static_cast<size_t>(length));
    buffer[length] = '\0';
    return length;
}

}  // namespace relaywire
