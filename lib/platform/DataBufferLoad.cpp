// DataBuffer's loading of a whole file by path.
#include "base/DataBuffer.h"

#include <cstring>

#include "base/Memory.h"
#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/FilePaths.h"
#include "platform/QuiverHandle.h"
#include "text/XString.h"

namespace {
constexpr uint32_t kLoadPadding = 4;  // zero bytes after a loaded file
}

bool DataBuffer::loadFile(const char* path, LogBase* log) {
    check();
    release();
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
    if (!openForReadWin32(form, handle, errorKind, log)) return false;

    int64_t size;
    if (ansi) {
        size = handle.getFileSize64(log);
        if (size < 0) return false;
    } else {
        uint32_t size32 = handle.getFileSize32(log);
        if (size32 == 0xFFFFFFFFu) return false;
        size = size32;
    }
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
    uint8_t* block = static_cast<uint8_t*>(qv::allocBytes(n + kLoadPadding));
    if (!block) {
        if (log) {
            log->logError(ansi ? "Out of memory" : "Out of memory when loading Unicode file into data buffer.");
            log->logDataInt64("fileSize", size);
        }
        return false;
    }
    std::memset(block, 0, n + kLoadPadding);
    m_data = block;
    m_size = n;
    m_capacity = n + kLoadPadding;

    uint32_t got = 0;
    bool endOfFile = false;
    bool ok = handle.readBytes(m_data, n, got, endOfFile, log);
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
        if (!ok && log) log->logLastWindowsError();
        ok = ok && got == n;
    }
    if (!ok) release();
    return ok;
}
