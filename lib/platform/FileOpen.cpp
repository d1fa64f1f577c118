/*
 * Opens files on Windows through CreateFileA or CreateFileW, retrying briefly on sharing
 * violations and choosing the ANSI or wide form from the path's text. Two families of opens build
 * on this. One applies the Windows file-name rules and may clear a read-only attribute that blocks
 * writing: read, write, read-write and append. The other opens with backup semantics so that
 * directories open too: read, directory read and time update. Each boolean open has a heap variant
 * built by openNew, and small helpers for size, whole-file writes and file times sit on top.
 */
#include "platform/FileOpen.h"

#include <new>

#include "log/LogBase.h"
#include "platform/FilePaths.h"
#include "platform/FileSystem.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemError.h"
#include "platform/WinApi.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// A failed open is tried up to three more times, 50 ms apart, so a file held by another process
// delays the result by at most about 150 ms.
constexpr int kSharingRetries = 3;
constexpr DWORD kSharingRetryWaitMs = 50;

// read and write choose the access and disposition. exclusive drops all sharing, hidden sets the
// hidden attribute on a created file, and append moves to the end once the file is open.
struct OpenMode {
    bool read, write, exclusive, hidden, append;
};

// Only these two codes get a kind of their own. Every other system error, a missing file included,
// maps to kOpenOtherError.
int errorKindOf(DWORD code) {
    if (code == ERROR_ACCESS_DENIED) return qv::kOpenAccessDenied;
    if (code == ERROR_PATH_NOT_FOUND) return qv::kOpenPathNotFound;
    return qv::kOpenOtherError;
}

// Logs the system's message for the code, not the number itself.
void logOsError(LogBase* log, DWORD code) {
    StringBuffer text;
    qv::appendSystemMessage(text, code);
    log->logData("osErrorInfo", text.getString());
}

// Opens path with the call form its text allows: ANSI for a short path
// that converts without loss (or on a legacy system), otherwise wide with
// the long-path form when longPathAlways or the path is long.
HANDLE openEither(const XString& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                  bool longPathAlways, DWORD& code, LogBase* log) {
    uint32_t error = 0;
    void* h;
    // The ANSI call wins whenever useAnsiCall allows it, even when longPathAlways is set.
    if (qv::useAnsiCall(path)) {
        h = createFileAnsi(path.getAnsi(), access, share, disposition, flags, error, log);
    } else if (longPathAlways || path.getNumChars() >= MAX_PATH) {
        XString longForm;
        toLongPathForm(path, longForm);
        h = createFileWide(longForm.getWide(), access, share, disposition, flags, error, log);
    } else {
        h = createFileWide(path.getWide(), access, share, disposition, flags, error, log);
    }
    // Passed back as the code of the last attempt, or 0 on success.
    code = error;
    return h;
}

bool openWithFileNameRules(const char* name, const XString& path, const OpenMode& mode,
                           QuiverHandle& handle, int& errorKind, LogBase* log) {
    LogContext context(log, name);
    errorKind = 0;
    StringBuffer p(path.getUtf8());
    // Separators are made native before the rules are applied, so both kinds are accepted.
    p.replaceCharBytewise('/', '\\');
    XString clean;
    if (p.getSize() > 0) clean.setFromUtf8(p.getString());
    applyWindowsFileNameRules(clean, mode.write, log);
    // An empty path, or one the rules empty, fails with errorKind still 0 and no system call made.
    if (clean.isEmpty()) return false;

    DWORD flags = mode.hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
    DWORD access, disposition;
    // Read-write opens the file or creates it, keeping its contents. Write alone creates it or
    // truncates it. Read needs the file to exist.
    if (mode.read && mode.write) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
    } else if (mode.write) {
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else {
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
    }
    // Only reading modes that are not exclusive share. kRead and kAppend let others read and
    // write, while kWrite and kWriteHidden share nothing.
    DWORD share = mode.read && !mode.exclusive ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;

    DWORD code;
    // longPathAlways is true, so any path that takes the wide call goes through the long-path form
    // whatever its length.
    HANDLE h = openEither(clean, access, share, disposition, flags, true, code, log);
    if (h == INVALID_HANDLE_VALUE && mode.write) {
        // A read-only attribute in the way of writing is cleared, and the
        // open made once more. Reading never changes the file.
        uint32_t attributes, attributeError;
        // The attribute check runs only after a failed write open and only when the file exists
        // and is read-only. The attribute stays cleared even if the second open also fails.
        if (getFileAttributes(clean, attributes, attributeError, nullptr) &&
            (attributes & FILE_ATTRIBUTE_READONLY) &&
            setFileAttributes(clean, attributes & ~FILE_ATTRIBUTE_READONLY)) {
            h = openEither(clean, access, share, disposition, flags, true, code, log);
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        // The code from the last attempt decides the kind, after the read-only retry where one was
        // made.
        errorKind = errorKindOf(code);
        if (log) log->logData("localWindowsFilePath", clean.getUtf8());
        return false;
    }
    handle.attach(h);
    // The position is set once at open. Later writes by others do not move it.
    if (mode.append) handle.seekToEnd(log);
    return true;
}

// The opens that also take directories: no file-name rules, no read-only
// retry, the long-path form only for long paths.
bool openWithBackupSemantics(const char* name, const XString& path, DWORD access, DWORD share,
                             bool logCode, QuiverHandle& handle, int& errorKind, LogBase* log) {
    LogContext context(log, name);
    errorKind = 0;
    StringBuffer p(path.getUtf8());
    p.replaceCharBytewise('/', '\\');
    // An empty path fails with errorKind 0 and no system call.
    if (p.getSize() == 0) return false;
    XString clean;
    clean.setFromUtf8(p.getString());
    DWORD code;
    // Only existing entries are opened. Backup semantics lets a directory yield a handle, and the
    // long-path form is used only for paths of MAX_PATH characters or more.
    HANDLE h = openEither(clean, access, share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false,
                          code, log);
    if (h == INVALID_HANDLE_VALUE) {
        errorKind = errorKindOf(code);
        // openForTimeUpdate passes logCode false, so its failures log no hexadecimal code.
        if (log && logCode) log->logDataHex("WindowsError", code);
        return false;
    }
    handle.attach(h);
    return true;
}

// Allocation failure and a failed open both give null. On success the caller owns the returned
// handle.
template <typename Open>
QuiverHandle* openNew(const Open& open) {
    QuiverHandle* handle = new (std::nothrow) QuiverHandle();
    if (handle && !open(*handle)) {
        delete handle;
        return nullptr;
    }
    return handle;
}

// Field order: read, write, exclusive, hidden, append. kAppend reads as well as writes, so it
// takes the OPEN_ALWAYS disposition and keeps what the file holds.
const OpenMode kRead = {true, false, false, false, false};
const OpenMode kWrite = {false, true, true, false, false};
const OpenMode kWriteHidden = {false, true, true, true, false};
const OpenMode kAppend = {true, true, false, false, true};

}  // namespace

// Before each retry, a share of FILE_SHARE_READ alone is widened to add FILE_SHARE_WRITE, so a
// file that another handle holds open for writing can still be opened. createFileWide keeps the
// share it was given.
void* createFileAnsi(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flagsAndAttributes, uint32_t& errorCode, LogBase* log) {
    StringBuffer p(path);
    p.replaceCharBytewise('/', '\\');
    HANDLE h = CreateFileA(p.getString(), access, share, nullptr, disposition, flagsAndAttributes,
                           nullptr);
    DWORD code = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    for (int retry = 0; code == ERROR_SHARING_VIOLATION && retry < kSharingRetries; ++retry) {
        Sleep(kSharingRetryWaitMs);
        if (share == FILE_SHARE_READ) share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        h = CreateFileA(p.getString(), access, share, nullptr, disposition, flagsAndAttributes,
                        nullptr);
        code = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    errorCode = code;
    if (h == INVALID_HANDLE_VALUE && log) {
        log->logError("Failed to open file (2)");
        // The path is relative to the current directory unless it is full, so that directory is
        // logged beside it.
        XString shown, cwd;
        shown.setFromAnsi(p.getString());
        log->logData("localFilePath", shown.getUtf8());
        getCurrentDirectory(cwd);
        log->logData("currentWorkingDirectory", cwd.getUtf8());
        logOsError(log, code);
    }
    return h;
}

void* createFileWide(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flagsAndAttributes, uint32_t& errorCode, LogBase* log) {
    XString p;
    p.setFromWide(path);
    // Only '/' is replaced, so the rest of the path, a long-path prefix included, reaches
    // CreateFileW as given.
    p.replaceAnsiChar('/', '\\');
    const WCHAR* wide = qv::asWide(p.getWide());
    HANDLE h = CreateFileW(wide, access, share, nullptr, disposition, flagsAndAttributes, nullptr);
    DWORD code = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    // The same three retries as the ANSI form, with the share left unchanged.
    for (int retry = 0; code == ERROR_SHARING_VIOLATION && retry < kSharingRetries; ++retry) {
        Sleep(kSharingRetryWaitMs);
        h = CreateFileW(wide, access, share, nullptr, disposition, flagsAndAttributes, nullptr);
        code = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    errorCode = code;
    if (h == INVALID_HANDLE_VALUE && log) {
        log->logError("Failed to open file (3)");
        log->logData("utf8Filename", p.getUtf8());
        logOsError(log, code);
    }
    return h;
}

bool openForRead(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log) {
    return openWithFileNameRules("openForRead", path, kRead, handle, errorKind, log);
}
// Heap form of the call above, with the same rules and errorKind.
QuiverHandle* openForRead(const XString& path, int& errorKind, LogBase* log) {
    return openNew([&](QuiverHandle& h) { return openForRead(path, h, errorKind, log); });
}

// For callers that have a UTF-8 path and no use for the error kind.
bool openForReadUtf8(const char* utf8Path, QuiverHandle& handle, LogBase* log) {
    XString path;
    path.setFromUtf8(utf8Path);
    int errorKind = 0;
    return openForRead(path, handle, errorKind, log);
}
QuiverHandle* openForReadUtf8(const char* utf8Path, LogBase* log) {
    return openNew([&](QuiverHandle& h) { return openForReadUtf8(utf8Path, h, log); });
}

bool openForWrite(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log) {
    return openWithFileNameRules("openForWrite", path, kWrite, handle, errorKind, log);
}
QuiverHandle* openForWrite(const XString& path, int& errorKind, LogBase* log) {
    return openNew([&](QuiverHandle& h) { return openForWrite(path, h, errorKind, log); });
}

bool openForWriteHidden(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log) {
    return openWithFileNameRules("openForWriteHidden", path, kWriteHidden, handle, errorKind, log);
}
QuiverHandle* openForWriteHidden(const XString& path, int& errorKind, LogBase* log) {
    return openNew([&](QuiverHandle& h) { return openForWriteHidden(path, h, errorKind, log); });
}

// With exclusive set the share is 0, so no other handle may be open on the file while this one is.
bool openForReadWrite(const XString& path, bool exclusive, QuiverHandle& handle, int& errorKind,
                      LogBase* log) {
    const OpenMode mode = {true, true, exclusive, false, false};
    return openWithFileNameRules("openForReadWrite", path, mode, handle, errorKind, log);
}
QuiverHandle* openForReadWrite(const XString& path, bool exclusive, int& errorKind, LogBase* log) {
    return openNew(
        [&](QuiverHandle& h) { return openForReadWrite(path, exclusive, h, errorKind, log); });
}

bool openForAppend(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log) {
    return openWithFileNameRules("openForAppend", path, kAppend, handle, errorKind, log);
}
QuiverHandle* openForAppend(const XString& path, int& errorKind, LogBase* log) {
    return openNew([&](QuiverHandle& h) { return openForAppend(path, h, errorKind, log); });
}

// Works on files and directories alike, and others may keep reading and writing meanwhile.
bool openAsNamedForRead(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log) {
    return openWithBackupSemantics("openAsNamedForRead", path, GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, true, handle, errorKind,
                                   log);
}

// Shares reading only, so the open fails while another handle holds the entry with write access.
bool openDirectoryForRead(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log) {
    return openWithBackupSemantics("openDirectoryForRead", path, GENERIC_READ, FILE_SHARE_READ,
                                   true, handle, errorKind, log);
}
QuiverHandle* openDirectoryForRead(const XString& path, int& errorKind, LogBase* log) {
    return openNew([&](QuiverHandle& h) { return openDirectoryForRead(path, h, errorKind, log); });
}

// Write access lets the times be set. Sharing allows others to read or delete the entry, but not
// to write to it.
bool openForTimeUpdate(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log) {
    return openWithBackupSemantics("openForTimeUpdate", path, GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, false, handle, errorKind,
                                   log);
}
QuiverHandle* openForTimeUpdate(const XString& path, int& errorKind, LogBase* log) {
    return openNew([&](QuiverHandle& h) { return openForTimeUpdate(path, h, errorKind, log); });
}

int64_t getFileSizeByPath(const XString& path, bool& ok, LogBase* log) {
    ok = false;
    QuiverHandle handle;
    int errorKind;
    if (!openForRead(path, handle, errorKind, log)) return 0;
    int64_t size = handle.getFileSize64(log);
    // A negative size from the handle is a failure. ok stays false, which tells a failure apart
    // from an empty file, since both return 0.
    if (size < 0) return 0;
    ok = true;
    return size;
}

// openForWrite truncates or creates the file, so null bytes or n of 0 leave an empty file behind.
bool writeWholeFile(const XString& path, const void* bytes, uint32_t n, LogBase* log) {
    if (path.isEmpty()) return false;
    QuiverHandle handle;
    int errorKind;
    if (!openForWrite(path, handle, errorKind, log)) {
        if (log) {
            log->logData("filename", path.getUtf8());
            log->logError("Failed to write complete file (7)");
        }
        return false;
    }
    if (bytes && n > 0 && !handle.writeBytes(bytes, n, nullptr, log)) {
        if (log) {
            log->logData("filename", path.getUtf8());
            log->logError("Failed to write complete file (1)");
        }
        return false;
    }
    return true;
}

bool setFileTimeByPath(const XString& path, const FileTimeValue& time, LogBase* log) {
    uint32_t code;
    // Uses the wide call directly, so the file-name rules and the long-path form are not applied
    // here. Backup semantics lets a directory's times be set as well.
    void* h = createFileWide(path.getWide(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, code, log);
    if (h == INVALID_HANDLE_VALUE) return false;
    QuiverHandle handle;
    handle.attach(h);
    handle.setFileTime(time, log);
    return true;
}
