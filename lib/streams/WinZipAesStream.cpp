#include "streams/WinZipAesStream.h"

#include <cstring>

#include "base/DataBuffer.h"
#include "log/LogBase.h"
#include "streams/DataSource.h"
#include "streams/FileDataSource.h"
#include "streams/Output.h"
#include "text/StringBuffer.h"

namespace {

// Stream decryption keeps a slice plus the 10-byte authentication code and
// a little more in hand, so that the code is never mistaken for data.
constexpr uint32_t kStreamBuffer = 8126;
constexpr uint32_t kStreamKeep = 8106;

// Reads until n bytes are in or the source has ended; false on a read error.
bool readUpTo(DataSource* source, uint8_t* buffer, uint32_t n, uint32_t& got, LogBase* log) {
    got = 0;
    while (got < n && !source->endOfStream()) {
        uint32_t chunk = 0;
        if (!source->getNextChunk(buffer + got, n - got, &chunk, log)) return false;
        if (chunk == 0) break;
        got += chunk;
    }
    return true;
}

bool writeAll(Output* output, const uint8_t* data, uint32_t n, LogBase* log) {
    return n == 0 || output->write(data, 1, n, log) == n;
}

}  // namespace

bool WinZipAesStream::decryptStream(DataSource* source, const StringBuffer& password, int strength,
                                    Output* output, LogBase* log, bool verbose, bool& badPassword,
                                    bool& badAuthentication) {
    badPassword = badAuthentication = false;
    if (!source || !output) return false;
    const uint32_t saltBytes =
        static_cast<uint32_t>(saltLength(strength < 1 || strength > 3 ? 1 : strength));
    uint8_t salt[16], stored[2], verifier[2];
    uint32_t got = 0;
    if (!readUpTo(source, salt, saltBytes, got, log) || got != saltBytes) {
        if (log) log->logError("Failed to read salt value for AES decryption");
        return false;
    }
    WzAesContext ctx;
    if (!wzCryptInit(strength, reinterpret_cast<const uint8_t*>(password.getString()),
                     password.getSize(), salt, verifier, ctx, log, verbose)) {
        if (log) log->logError("WinZip AES decrypt initialization failed");
        return false;
    }
    if (!readUpTo(source, stored, 2, got, log) || got != 2) {
        if (log) log->logError("Failed to read pwd verification for AES decryption");
        return false;
    }
    if (std::memcmp(stored, verifier, 2) != 0) {
        if (log) log->logError("Invalid password for WinZip AES decryption;");
        badPassword = true;
        return false;
    }
    DataBuffer work;
    if (!work.ensureCapacity(kStreamBuffer)) {
        if (log) log->logAllocationFailure(0, kStreamBuffer);
        return false;
    }
    uint8_t* buffer = work.getData();
    uint32_t buffered = 0;
    for (;;) {
        if (!readUpTo(source, buffer + buffered, kStreamBuffer - buffered, got, log)) return false;
        buffered += got;
        if (buffered < kStreamKeep) break;
        decrypt(buffer, kSlice, ctx);
        if (!writeAll(output, buffer, kSlice, log)) return false;
        std::memmove(buffer, buffer + kSlice, buffered - kSlice);
        buffered -= kSlice;
    }
    const uint32_t dataBytes = buffered > 10 ? buffered - 10 : 0;
    decrypt(buffer, dataBytes, ctx);
    if (!writeAll(output, buffer, dataBytes, log)) return false;
    uint8_t mac[10];
    finish(mac, ctx);
    if (buffered < 10 || std::memcmp(mac, buffer + dataBytes, 10) != 0) {
        if (log) log->logError("WinZip AES authentication code mismatch-1");
        badAuthentication = true;
        return false;
    }
    return true;
}

bool WinZipAesStream::encryptStream(DataSource* source, const StringBuffer& password, int strength,
                                    Output* output, LogBase* log, bool verbose,
                                    uint64_t& byteCount) {
    LogContext context(verbose ? log : nullptr, "WinZipAesEncrypt4");
    byteCount = 0;
    if (!source || !output) return false;
    uint8_t salt[16], verifier[2];
    makeSalt(salt);
    WzAesContext ctx;
    if (!wzCryptInit(strength, reinterpret_cast<const uint8_t*>(password.getString()),
                     password.getSize(), salt, verifier, ctx, log, verbose)) {
        if (log) log->logError("WinZip AES encrypt initialization failed");
        return false;
    }
    if (!writeAll(output, salt, static_cast<uint32_t>(saltLength(strength)), log) ||
        !writeAll(output, verifier, 2, log))
        return false;
    uint8_t slice[kSlice];
    for (;;) {
        uint32_t got = 0;
        if (!readUpTo(source, slice, kSlice, got, log)) return false;
        if (got == 0) break;
        encrypt(slice, got, ctx);
        if (!writeAll(output, slice, got, log)) return false;
        byteCount += got;
    }
    uint8_t mac[10];
    finish(mac, ctx);
    if (verbose && log) log->logDataBytes("mac_4a", mac, 10);
    return writeAll(output, mac, 10, log);
}

bool WinZipAesStream::encryptFile(const char* path, const StringBuffer& password, int strength,
                                  Output* output, ProgressMonitor* progress, LogBase* log,
                                  bool verbose, uint64_t& byteCount) {
    LogContext context(verbose ? log : nullptr, "WinZipAesEncrypt5");
    byteCount = 0;
    FileDataSource* source = FileDataSource::openFileDataSource(path, log);
    if (!source) return false;
    source->setProgressMonitor(progress);
    bool ok = encryptStream(source, password, strength, output, log, verbose, byteCount);
    delete source;
    return ok;
}
