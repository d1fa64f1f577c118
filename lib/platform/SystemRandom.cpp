/*
 * Fills buffers from a test hook when one is set, else from the Windows CryptoAPI default
 * provider, acquiring and releasing a context on every call.
 */
#include "platform/SystemRandom.h"

#include "platform/WinApi.h"

namespace qv {

namespace {
RandomSource g_source = nullptr;
}

void setRandomSource(RandomSource source) { g_source = source; }

bool systemRandom(int n, void* buffer) {
    if (n < 0 || !buffer) return false;
    // Arguments are checked first, so a hook never sees a negative n or a null buffer.
    if (g_source) return g_source(n, buffer);
    static const DWORD kFlags[] = {
        CRYPT_VERIFYCONTEXT,
        CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET,
        CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET,
        CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_MACHINE_KEYSET,
    };
    HCRYPTPROV provider = 0;
    bool acquired = false;
    // The flag sets are tried in order, and the first that acquires a context is used.
    for (DWORD flags : kFlags) {
        if (CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, flags)) {
            acquired = true;
            break;
        }
    }
    if (!acquired) return false;
    bool ok = CryptGenRandom(provider, static_cast<DWORD>(n), static_cast<BYTE*>(buffer)) != 0;
    CryptReleaseContext(provider, 0);
    return ok;
}

uint32_t weakSeed() { return GetTickCount() ^ GetCurrentThreadId(); }

}  // namespace qv
