#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

#include "platform/posix/StandIn.h"

namespace {
constexpr HCRYPTPROV kProvider = 1;
}

// The stand-in presents itself as a current Windows (version 10.0).
DWORD GetACP() {
    const char* value = std::getenv("QV_ANSI_CODEPAGE");
    if (value && *value) {
        char* end = nullptr;
        long cp = std::strtol(value, &end, 10);
        if (*end == 0 && cp > 0 && cp <= 65535) return static_cast<DWORD>(cp);
    }
    return 1252;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 19045;
    info->dwPlatformId = 2;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR providerName,
                          DWORD providerType, DWORD flags) {
    if (!provider || providerType != PROV_RSA_FULL ||
        (providerName && std::strcmp(providerName, MS_DEF_PROV_A) != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *provider = kProvider;
    return TRUE;
}

BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer) {
    if (provider != kProvider) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    while (done < length) {
        ssize_t n = getrandom(buffer + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            standin::setErrorFromErrno(errno);
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
    if (provider != kProvider) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
