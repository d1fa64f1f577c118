#include "crypto/WinZipAes.h"

#include <chrono>
#include <cstring>

#include "base/DataBuffer.h"
#include "crypto/Pbkdf2.h"
#include "log/LogBase.h"
#include "platform/QuiverRand.h"
#include "text/StringBuffer.h"

namespace {

constexpr uint32_t kIterations = 1000;

}  // namespace

void WinZipAes::makeSalt(uint8_t salt[16]) {
    using namespace std::chrono;
    QuiverRand::seed(static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
    for (int i = 0; i < 16; i += 4) {
        uint32_t r = QuiverRand::next();
        std::memcpy(salt + i, &r, 4);
    }
}

bool WinZipAes::wzCryptInit(int strength, const uint8_t* password, int passwordLength,
                            const uint8_t* salt, uint8_t verifier[2], WzAesContext& ctx,
                            LogBase* log, bool verbose) {
    LogContext context(verbose ? log : nullptr, "wzCryptInit");
    if (verbose && log) log->logDataInt("mode", strength);
    m_aes.setKeyLength(strength == 2 ? 192 : strength == 3 ? 256 : 128);
    m_aes.setModeCtr();
    if (passwordLength > kMaxPasswordLength) {
        if (log) log->logError("Password too long");
        return false;
    }
    if (strength < 1 || strength > 3) {
        if (log) log->logError("Bad mode");
        return false;
    }
    const int k = 8 * strength + 8;
    uint8_t derived[2 * 32 + 2];
    {
        LogContext derive(verbose ? log : nullptr, "ZipAes_derive_key");
        if (verbose && log) {
            log->logDataInt("pwd_len", passwordLength);
            log->logDataBytes("salt", salt, saltLength(strength));
            log->logDataInt("salt_len", saltLength(strength));
            log->logDataInt("key_len", 2 * k + 2);
        }
        pbkdf2HmacSha1(password, static_cast<uint32_t>(passwordLength), salt,
                       static_cast<uint32_t>(saltLength(strength)), kIterations, derived,
                       static_cast<uint32_t>(2 * k + 2));
    }
    std::memset(ctx.counter, 0, 16);
    std::memset(ctx.keystream, 0, 16);
    ctx.position = 16;
    ctx.passwordLength = passwordLength;
    ctx.strength = strength;
    if (verbose && log) log->logDataInt("key_length", k);
    if (!m_aes.setKeyFromBytes(derived, static_cast<uint32_t>(k))) {
        if (log) log->logAllocationFailure(0, static_cast<uint32_t>(k));
        return false;
    }
    m_aes.prepare(Aes::kModeCtr, Aes::kEncrypt);
    hmacSha1Begin(ctx.auth);
    hmacSha1Key(derived + k, static_cast<uint32_t>(k), ctx.auth);
    verifier[0] = derived[2 * k];
    verifier[1] = derived[2 * k + 1];
    if (verbose && log) log->logDataBytes("passwordVerifier", verifier, 2);
    std::memset(derived, 0, sizeof derived);
    return true;
}

void WinZipAes::encrypt(uint8_t* data, uint32_t n, WzAesContext& ctx) {
    m_aes.ctrCrypt(data, n, ctx.counter, ctx.keystream, ctx.position);
    hmacSha1Data(data, n, ctx.auth);
}

void WinZipAes::decrypt(uint8_t* data, uint32_t n, WzAesContext& ctx) {
    hmacSha1Data(data, n, ctx.auth);
    m_aes.ctrCrypt(data, n, ctx.counter, ctx.keystream, ctx.position);
}

int WinZipAes::finish(uint8_t mac[10], WzAesContext& ctx) {
    hmacSha1End(mac, 10, ctx.auth);
    return 10;
}

bool WinZipAes::decryptMemory(const uint8_t* data, uint32_t size, const StringBuffer& password,
                              int strength, DataBuffer& out, LogBase* log, bool verbose,
                              bool& badPassword, bool& badAuthentication) {
    badPassword = badAuthentication = false;
    out.clear();
    if (size == 0) return true;
    const uint32_t salt =
        static_cast<uint32_t>(saltLength(strength < 1 || strength > 3 ? 1 : strength));
    if (!data || size < salt + 12) {
        if (log) {
            log->logError("Not enough data for a WinZip AES entry (2)");
            if (!data) log->logError("No data.");
            log->logDataInt64("dataSize", size);
        }
        return false;
    }
    WzAesContext ctx;
    uint8_t verifier[2];
    if (!wzCryptInit(strength, reinterpret_cast<const uint8_t*>(password.getString()),
                     password.getSize(), data, verifier, ctx, log, verbose)) {
        if (log) log->logError("WinZip AES decrypt initialization failed");
        return false;
    }
    if (std::memcmp(verifier, data + salt, 2) != 0) {
        if (log) log->logError("Invalid password for WinZip AES decryption");
        badPassword = true;
        return false;
    }
    const uint32_t n = size - salt - 12;
    if (!out.append(data + salt + 2, n)) {
        if (log) log->logAllocationFailure(0, n);
        return false;
    }
    if (n) decrypt(out.getData(), n, ctx);
    uint8_t mac[10];
    finish(mac, ctx);
    if (std::memcmp(mac, data + size - 10, 10) != 0) {
        if (log) log->logError("WinZip AES authentication code mismatch-2");
        badAuthentication = true;
        out.clear();
        return false;
    }
    return true;
}

bool WinZipAes::encryptMemory(const uint8_t* data, uint32_t size, const StringBuffer& password,
                              int strength, DataBuffer& out, LogBase* log, bool verbose) {
    LogContext context(verbose ? log : nullptr, "WinZipAesEncrypt3");
    out.clear();
    uint8_t salt[16];
    makeSalt(salt);
    WzAesContext ctx;
    uint8_t verifier[2];
    if (!wzCryptInit(strength, reinterpret_cast<const uint8_t*>(password.getString()),
                     password.getSize(), salt, verifier, ctx, log, verbose)) {
        if (log) log->logError("WinZip AES encrypt initialization failed");
        return false;
    }
    const uint32_t saltBytes = static_cast<uint32_t>(saltLength(strength));
    if (!out.ensureCapacity(size + saltBytes + 12) || !out.append(salt, saltBytes) ||
        !out.append(verifier, 2) || !out.append(data, size)) {
        if (log) log->logAllocationFailure(0, size + saltBytes + 12);
        out.clear();
        return false;
    }
    uint8_t* p = out.getData() + saltBytes + 2;
    for (uint32_t done = 0; done < size;) {
        uint32_t slice = size - done < kSlice ? size - done : kSlice;
        encrypt(p + done, slice, ctx);
        done += slice;
    }
    uint8_t mac[10];
    finish(mac, ctx);
    if (verbose && log) log->logDataBytes("mac_3", mac, 10);
    if (!out.append(mac, 10)) {
        if (log) log->logAllocationFailure(0, 10);
        out.clear();
        return false;
    }
    return true;
}
