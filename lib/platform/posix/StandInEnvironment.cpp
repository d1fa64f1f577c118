#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/StandIn.h"

extern char** environ;

namespace {

bool sameIgnoringAsciiCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The value of name, or null. Windows matches names ignoring case; POSIX
// keeps names that differ in case apart, so an exact match wins.
const char* findValue(const std::string& name) {
    if (const char* exact = std::getenv(name.c_str())) return exact;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals && static_cast<size_t>(equals - *entry) == name.size() &&
            sameIgnoringAsciiCase(*entry, name.c_str(), name.size()))
            return equals + 1;
    }
    return nullptr;
}

// Windows always defines TEMP and TMP; here they may be missing, and
// "%TEMP%\x" would then name "\x" at the root. Missing, they name the
// temporary directory GetTempPathW reports (TMPDIR, else /tmp), without
// separators at its end, as Windows gives them.
bool isTempName(const std::string& name) {
    return (name.size() == 4 && sameIgnoringAsciiCase(name.c_str(), "TEMP", 4)) ||
           (name.size() == 3 && sameIgnoringAsciiCase(name.c_str(), "TMP", 3));
}

std::string systemTempDirectory() {
    std::u16string path(GetTempPathW(0, nullptr), u'\0');
    path.resize(GetTempPathW(static_cast<DWORD>(path.size()), &path[0]));
    while (path.size() > 1 && path.back() == u'\\') path.pop_back();
    return standin::utf8FromWide(path.c_str());
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    std::string utf8Name = standin::utf8FromWide(name);
    const char* value = findValue(utf8Name);
    std::string temp;
    if (!value && isTempName(utf8Name)) {
        temp = systemTempDirectory();
        value = temp.c_str();
    }
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::u16string wide = standin::wideFromUtf8(value);
    if (wide.size() >= size) return static_cast<DWORD>(wide.size() + 1);
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(wide.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    std::string utf8Name = standin::utf8FromWide(name);
    if (utf8Name.empty() || utf8Name.find('=') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int rc = value ? setenv(utf8Name.c_str(), standin::utf8FromWide(value).c_str(), 1)
                   : unsetenv(utf8Name.c_str());
    if (rc != 0) {
        standin::setErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
