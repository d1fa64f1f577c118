/*
 * Loads a whole file into a DataBuffer. The UTF-8 path is converted to the system's ANSI form when
 * every character allows it, otherwise to the wide form. The file is then opened, its size
 * checked, the buffer's storage zero-filled with four bytes to spare, and the content read in one
 * call. The two forms differ in which size query they use and in how they log a failed read.
 */
#include "platform/DataBufferLoad.h"

#include <cstring>

#include "base/DataBuffer.h"
#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/FilePaths.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemError.h"
#include "text/XString.h"

namespace {

constexpr uint32_t kLoadPadding = 4;  // zero bytes after a loaded file

// Frees the buffer's storage, borrowed or owned, and leaves it empty.
void discard(DataBuffer& b) { b.adoptData(nullptr, 0); }

}  // namespace

bool loadFile(const char* path, DataBuffer& out, LogBase* log) {
    // Emptied first, so every early return leaves out empty.
    discard(out);
    XString target;
    target.setFromUtf8(path);
    bool ansi = target.canBeAnsi();
    LogContext context(log, ansi ? "loadFileAnsi" : "loadFileUnicode");
    XString form;
    if (ansi) {
        form.setFromAnsi(target.getAnsi());
    } else {
        form.setFromWide(target.getWide());
    }
    QuiverHandle handle;
    int errorKind;
    if (!openForRead(form, handle, errorKind, log)) return false;

    int64_t size;
    if (ansi) {
        size = handle.getFileSize64(log);
        if (size < 0) return false;
    } else {
        uint32_t size32 = handle.getFileSize32(log);
        // 0xFFFFFFFF is the 32-bit size query's failure value.
        if (size32 == 0xFFFFFFFFu) return false;
        size = size32;
    }
    // An empty file succeeds and leaves out empty.
    if (size == 0) return true;
    // The content and its four zero bytes must fit the 32-bit size.
    if (size > static_cast<int64_t>(0xFFFFFFFFu - kLoadPadding)) {
        if (log) {
            log->logError(ansi ? "Out of memory for data buffer"
                               : "Out of memory when loading Unicode file into data buffer.");
            log->logDataInt64("fileSize", size);
        }
        return false;
    }
    uint32_t n = static_cast<uint32_t>(size);
    // A 1000-byte file reserves 1004 bytes.
    if (!out.ensureCapacity(n + kLoadPadding)) {
        if (log) {
            log->logError(ansi ? "Out of memory"
                               : "Out of memory when loading Unicode file into data buffer.");
            log->logDataInt64("fileSize", size);
        }
        return false;
    }
    // Zeroing includes the padding, so the content is followed by four zero bytes.
    std::memset(out.getData(), 0, n + kLoadPadding);
    // The visible size excludes the padding.
    out.setSize(n);

    uint32_t got = 0;
    bool endOfFile = false;
    bool ok = handle.readBytes(out.getData(), n, got, endOfFile, log);
    if (ansi) {
        if (!ok) {
            if (log) {
                log->logData("filename", path);
                XString cwd;
                getCurrentDirectory(cwd);
                log->logData("current_dir", cwd.getUtf8());
            }
        } else if (got != n) {
            if (log) {
                log->logDataInt64("fileSize", size);
                log->logDataInt64("numBytesRead", got);
                log->logError("Failed to read the entire file (2)");
            }
            ok = false;
        }
    } else {
        if (!ok && log) qv::logLastSystemError(*log);
        // Short reads fail on the wide path too, but without logging.
        ok = ok && got == n;
    }
    if (!ok) discard(out);
    return ok;
}
