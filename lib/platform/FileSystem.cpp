#include "platform/FileSystem.h"

#include <cstring>

#include "base/ExtPtrArray.h"
#include "log/LogBase.h"
#include "platform/FilePaths.h"
#include "platform/QuiverRand.h"
#include "platform/SystemError.h"
#include "platform/WinApi.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// Retries after the first candidate; counting that one, makeTempPath checks at most 201 names
// before giving up.
constexpr int kMaxTempCandidates = 200;

// path with '/' made '\'.
void withBackslashes(const XString& path, XString& out) {
    StringBuffer p(path.getUtf8());
    p.replaceCharBytewise('/', '\\');
    if (p.getSize() == 0) {
        out.clear();
    } else {
        out.setFromUtf8(p.getString());
    }
}

// The returned pointer points into holder, so holder must outlive the system call that uses it.
const WCHAR* longWide(const XString& path, XString& holder) {
    toLongPathForm(path, holder);
    return qv::asWide(holder.getWide());
}

// A null list means nothing is recorded. If the append fails, the entry is freed here; if it
// succeeds, the list holds it.
bool recordCreated(const XString& path, ExtPtrArray* createdList) {
    if (!createdList) return true;
    StringBuffer* entry = StringBuffer::createNew(path.getUtf8());
    if (!entry) return false;
    if (!createdList->append(entry)) {
        delete entry;
        return false;
    }
    return true;
}

void failEnsure(LogBase* log, const char* path) {
    if (!log) return;
    log->logError("Cannot ensure directory existence");
    log->logData("path", path);
}

// ensureOneDirectory on the first n bytes of path, recorded when created.
bool ensurePrefix(const StringBuffer& path, int n, ExtPtrArray* createdList, LogBase* log,
                  bool& recordFailed) {
    // For example, path C:\a\b\c with n 4 gives C:\a. recordFailed is set only when recording
    // fails, not when creating fails.
    StringBuffer prefix(path.getString(), n, 0);
    XString dir;
    dir.setFromUtf8(prefix.getString());
    bool created = false;
    if (!ensureOneDirectory(dir, created, log)) {
        failEnsure(log, prefix.getString());
        return false;
    }
    if (created && !recordCreated(dir, createdList)) {
        recordFailed = true;
        return false;
    }
    return true;
}

char randomNameChar() {
    // 36 outcomes: 0 to 25 give 'A' to 'Z', and 26 to 35 give '0' to '9' (30 gives '4').
    uint32_t r = QuiverRand::range(0, 35);
    return r < 26 ? static_cast<char>('A' + r) : static_cast<char>('0' + (r - 26));
}

// stem + "_" + four random characters + extension.
void tempName(const StringBuffer& stem, const char* extension, StringBuffer& out) {
    // For example, stem report and extension .tmp give report_K3Q9.tmp.
    out.setSb(stem);
    out.appendChar('_');
    for (int k = 0; k < 4; ++k) out.appendChar(randomNameChar());
    out.append(extension);
}

bool makeTempPath(const XString& dir, const XString& baseName, XString& result, LogBase* log) {
    StringBuffer base(baseName.getUtf8());
    // An empty name becomes x, and a name with no dot gets .tmp. The split is at the last dot, so
    // a.b.txt gives stem a.b and extension .txt, and x gives x and .tmp.
    if (base.getSize() == 0) base.setString("x");
    if (!base.containsChar('.')) base.append(".tmp");
    const char* dot = std::strrchr(base.getString(), '.');
    StringBuffer stem(base.getString(), static_cast<int>(dot - base.getString()), 0);
    StringBuffer extension(dot);

    StringBuffer name;
    tempName(stem, extension.getString(), name);
    XString nameX, candidate;
    nameX.setFromUtf8(name.getString());
    // The first candidate uses dir's backslash join and only the final component of the name.
    // Later candidates append the name to dir with '/', unless dir already ends in a separator.
    joinDirAndFileName(dir, nameX, candidate);

    StringBuffer dirText(dir.getUtf8());
    // fileExists treats errors other than not-found as existing, so an unreadable candidate counts
    // as taken. If 200 new names are all taken, result is cleared and false is returned.
    for (int made = 0; fileExists(candidate, nullptr); ++made) {
        if (made == kMaxTempCandidates) {
            result.clear();
            return false;
        }
        StringBuffer next(dirText);
        char last = next.lastChar();
        if (last != '/' && last != '\\') next.appendChar('/');
        tempName(stem, extension.getString(), name);
        next.appendSb(name);
        candidate.setFromUtf8(next.getString());
    }
    result.copyFrom(candidate);
    return true;
}

}  // namespace

bool getFileAttributes(const XString& path, uint32_t& attributes, uint32_t& errorCode,
                       LogBase* log) {
    // Attributes start as INVALID_FILE_ATTRIBUTES and errorCode as 0, which is what an empty path
    // leaves behind.
    attributes = 0xFFFFFFFFu;
    errorCode = 0;
    if (path.isEmpty()) {
        if (log) log->logError("GetAttributes: filename is empty");
        return false;
    }
    XString p;
    withBackslashes(path, p);
    DWORD a;
    // Short ANSI-clean paths take the ANSI call; all others take the wide call on the long-path
    // form.
    if (qv::useAnsiCall(p)) {
        a = GetFileAttributesA(p.getAnsi());
    } else {
        XString holder;
        a = GetFileAttributesW(longWide(p, holder));
    }
    if (a == INVALID_FILE_ATTRIBUTES) {
        errorCode = GetLastError();
        return false;
    }
    attributes = a;
    return true;
}

bool setFileAttributes(const XString& path, uint32_t attributes) {
    XString p;
    withBackslashes(path, p);
    // The write-side name rules, reserved device names included, rename the target the same way
    // the opens do for writing: con.txt is addressed as _con.txt.
    applyWindowsFileNameRules(p, true, nullptr);
    if (qv::isLegacySystem()) return SetFileAttributesA(p.getAnsi(), attributes) != 0;
    XString holder;
    return SetFileAttributesW(longWide(p, holder), attributes) != 0;
}

bool fileExists(const XString& path, LogBase* log) {
    if (path.isEmpty()) return false;
    uint32_t attributes, code;
    if (getFileAttributes(path, attributes, code, nullptr)) return true;
    // Only these three codes mean absent; any other failure, such as access denied, reports the
    // path as existing.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_NOT_READY) {
        if (log) qv::logSystemError(*log, code);
        return false;
    }
    return true;
}

bool createDirectory(const XString& path, LogBase* log) {
    XString p;
    withBackslashes(path, p);
    BOOL ok;
    // A legacy system uses the ANSI call at any length; otherwise the long-path form lets deep
    // paths work.
    if (qv::isLegacySystem()) {
        ok = CreateDirectoryA(p.getAnsi(), nullptr);
    } else {
        XString holder;
        ok = CreateDirectoryW(longWide(p, holder), nullptr);
    }
    if (ok) return true;
    DWORD code = GetLastError();
    if (log) {
        StringBuffer text;
        qv::appendSystemMessage(text, code);
        log->logData("errorMsg", text.getString());
    }
    return false;
}

bool removeDirectory(const XString& path, LogBase* log) {
    XString p, holder;
    withBackslashes(path, p);
    // Always the wide long-path call, whether or not the system is legacy.
    if (RemoveDirectoryW(longWide(p, holder))) return true;
    if (log) qv::logLastSystemError(*log);
    return false;
}

bool deleteFile(const XString& path, LogBase* log) {
    XString p;
    withBackslashes(path, p);
    if (qv::isLegacySystem()) return DeleteFileA(p.getAnsi()) != 0;
    // Short paths use the plain wide call and log failures; longer ones use the long form without
    // logging. In both cases a missing file counts as deleted, so deleting twice succeeds. The
    // legacy call returns its raw result.
    if (p.getNumChars() < MAX_PATH) {
        if (DeleteFileW(qv::asWide(p.getWide()))) return true;
        DWORD code = GetLastError();
        if (log) {
            qv::logSystemError(*log, code);
            log->logData("failedToDeleteFilepath", p.getUtf8());
        }
        return code == ERROR_FILE_NOT_FOUND;
    }
    XString holder;
    if (DeleteFileW(longWide(p, holder))) return true;
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool deleteFileUtf8(const char* path, LogBase* log) {
    XString p;
    p.setFromUtf8(path);
    return deleteFile(p, log);
}

bool deleteFileAnsi(const char* path, LogBase* log) {
    XString p;
    p.setFromAnsi(path);
    return deleteFile(p, log);
}

bool ensureOneDirectory(const XString& path, bool& created, LogBase* log) {
    created = false;
    // An empty path, "." or any existing entry, even a regular file, is success with created
    // false.
    if (path.isEmpty() || path.equalsAnsi(".") || fileExists(path, nullptr)) return true;
    created = createDirectory(path, log);
    return created;
}

bool ensureDirectory(const XString& path, ExtPtrArray* createdList, LogBase* log) {
    StringBuffer p(path.getUtf8());
    p.trim();
    if (p.getSize() == 0) return true;
    p.replaceCharBytewise('/', '\\');
    XString whole;
    whole.setFromUtf8(p.getString());

    bool created = false;
    // The common case: the parent exists and one call is enough; the new directory is recorded
    // when a list is given.
    if (ensureOneDirectory(whole, created, log))
        return !created || recordCreated(whole, createdList);

    // Find where the components that may need creating begin.
    const char* s = p.getString();
    int start = 0;
    bool unc = false;
    if (p.beginsWith("\\\\?\\UNC\\")) {
        start = 8;
        unc = true;
    } else {
        if (p.beginsWith("\\\\?\\")) start = 4;
        if (std::strncmp(s + start, "\\\\", 2) == 0) {
            start += 2;
            unc = true;
        }
    }
    bool driveLike = !unc;
    if (unc) {
        const char* serverEnd = std::strchr(s + start, '\\');
        // A server with no share after it is handled like a drive path.
        if (!serverEnd) {
            driveLike = true;
        } else {
            const char* shareEnd = std::strchr(serverEnd + 1, '\\');
            // A path that ends at the share, with or without a trailing backslash, has no
            // directory below it to build, so only the whole path is tried again.
            if (!shareEnd || shareEnd[1] == 0) {
                if (!ensureOneDirectory(whole, created, log)) {
                    failEnsure(log, p.getString());
                    return false;
                }
                return !created || recordCreated(whole, createdList);
            }
            // Components start after the share's backslash: in \\srv\share\d1\d2, start is 12, the
            // d of d1.
            start = static_cast<int>(shareEnd - s) + 1;
            if (s[start] && s[start + 1] == ':') start += 2;
        }
    }
    // A drive letter such as C: is skipped.
    if (driveLike && s[start] && s[start + 1] == ':') start += 2;

    while (s[start] == '\\') ++start;
    // Only one component lies below the root; the whole-path attempt above already failed, so
    // nothing is left to try.
    if (!std::strchr(s + start, '\\')) {
        failEnsure(log, p.getString());
        return false;
    }
    bool recordFailed = false;
    // Each prefix that ends before a backslash is ensured in order, parents before children:
    // C:\a\b\c ensures C:\a, then C:\a\b.
    for (const char* sep = std::strchr(s + start, '\\'); sep; sep = std::strchr(sep + 1, '\\')) {
        if (!ensurePrefix(p, static_cast<int>(sep - s), createdList, log, recordFailed))
            return false;
    }
    // The last component has no backslash after it, so the whole path is ensured here.
    return ensurePrefix(p, p.getSize(), createdList, log, recordFailed);
}

bool ensureParentDirectory(XString* filePath, StringBuffer& scratch, LogBase* log) {
    if (!filePath) {
        if (log) log->logError("No filePath");
        return false;
    }
    scratch.setString(filePath->getUtf8());
    scratch.replaceCharBytewise('/', '\\');
    scratch.trim();
    const char* s = scratch.getString();
    const char* last = std::strrchr(s, '\\');
    // No backslash, or only a leading one, means there is no parent to create.
    if (!last || last == s) return true;
    // Drops the last backslash and everything after it: C:\dir\file.txt (15 bytes, last backslash
    // at index 6) loses 9 bytes and leaves C:\dir, which scratch keeps for the caller.
    scratch.shorten(scratch.getSize() - static_cast<int>(last - s));
    if (scratch.getSize() == 0) return true;
    XString dir;
    dir.setFromUtf8(scratch.getString());
    // Parents created here are not recorded.
    return ensureDirectory(dir, nullptr, log);
}

bool makeTempFilePath(const XString& baseName, XString& result, LogBase* log) {
    XString dir;
    // The system temporary directory. If that query fails, dir is empty and the first candidate
    // has no directory.
    getTempDirectory(dir);
    return makeTempPath(dir, baseName, result, log);
}

bool makeTempFilePathInDir(const XString& dir, const XString& baseName, XString& result,
                           LogBase* log) {
    if (!makeTempPath(dir, baseName, result, log)) return false;
    // makeTempPath joins later candidates with '/', so the result is normalised to backslashes
    // here.
    StringBuffer p(result.getUtf8());
    p.replaceCharBytewise('/', '\\');
    result.setFromUtf8(p.getString());
    return true;
}
