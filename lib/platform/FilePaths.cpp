/*
 * Answers path questions through Windows calls and does path text arithmetic on UTF-8 buffers.
 * Each system query takes the ANSI call on a legacy system (major version 4) and the wide call
 * otherwise; the directory and module queries fall back to ANSI when the wide call fails. The
 * legacy test is read once per process, or taken from a version installed with useWindowsVersion.
 * Functions that take a path build their answer in locals and write out last. The arithmetic
 * functions turn '/' into '\' and rest on directoryPrefix, getFileNamePart and the long-path form.
 */
#include "platform/FilePaths.h"

#include "log/LogBase.h"
#include "platform/PathRules.h"
#include "platform/WinApi.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// Capacities in characters for each kind of query. queryWide and queryAnsi size their stack
// buffers from kFullPathChars plus a terminator, so no size passed to them may exceed it.
constexpr DWORD kFullPathChars = 2048;
constexpr DWORD kDirectoryChars = 2048;
constexpr DWORD kModuleChars = 1024;

// Runs one of the system's path queries that fill a buffer of size
// characters; false when it fails or the answer does not fit.
template <typename Query>
bool queryWide(DWORD size, XString& out, const Query& query) {
    char16_t buffer[kFullPathChars + 1];
    DWORD n = query(qv::asWide(buffer), size);
    // n == 0 is a failed call. n >= size means the answer did not fit, because these calls then
    // return the size needed or a truncated full buffer. out is written only on success.
    if (n == 0 || n >= size) return false;
    buffer[n] = 0;
    out.setFromWide(buffer);
    return true;
}

// The ANSI twin of queryWide: the same size rule, with the text read in the ANSI code page.
template <typename Query>
bool queryAnsi(DWORD size, XString& out, const Query& query) {
    char buffer[kFullPathChars + 1];
    DWORD n = query(buffer, size);
    if (n == 0 || n >= size) return false;
    buffer[n] = 0;
    out.setFromAnsi(buffer);
    return true;
}

// An empty buffer clears out instead of converting an empty string.
void setUtf8(XString& out, const StringBuffer& sb) {
    if (sb.getSize() == 0) {
        out.clear();
    } else {
        out.setFromUtf8(sb.getString());
    }
}

// dir trimmed with '/' made '\'; then a '\' unless dir is blank or ends
// in one. False when dir is blank.
bool directoryPrefix(const XString& dir, StringBuffer& out) {
    out.setString(dir.getUtf8());
    out.trim();
    out.replaceCharBytewise('/', '\\');
    // Tested after trimming and slash conversion: " C:/out " becomes "C:\out\", while "  " gives
    // an empty out and false.
    if (out.getSize() == 0) return false;
    if (out.lastChar() != '\\') out.appendChar('\\');
    return true;
}

}  // namespace

WindowsVersion::WindowsVersion() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
#ifdef _WIN32
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    // If GetVersionExA fails, m_major stays 0 and the system counts as not legacy.
    if (GetVersionExA(&info)) m_major = info.dwMajorVersion;
#ifdef _WIN32
#pragma GCC diagnostic pop
#endif
}

namespace qv {

namespace {
// Borrowed, not owned: set by useWindowsVersion and cleared with null.
const WindowsVersion* g_versionInUse = nullptr;
}

bool isLegacySystem() {
    // An installed version wins; otherwise a function-local static reads the running system on the
    // first call only.
    if (g_versionInUse) return g_versionInUse->isLegacySystem();
    static const WindowsVersion version;
    return version.isLegacySystem();
}

void useWindowsVersion(const WindowsVersion* version) { g_versionInUse = version; }

bool useAnsiCall(const XString& path) {
    // A length under MAX_PATH (260) is needed in every case, so a 300-character path takes the
    // wide call even on a legacy system.
    return path.getNumChars() < MAX_PATH && (path.canBeAnsi() || isLegacySystem());
}

}  // namespace qv

void getFullPath(const XString& path, XString& out) {
    XString result;
    bool ok;
    if (qv::isLegacySystem()) {
        const char* ansi = path.getAnsi();
        ok = queryAnsi(kFullPathChars, result, [&](char* buffer, DWORD size) {
            return GetFullPathNameA(ansi, size, buffer, nullptr);
        });
    } else {
        const WCHAR* wide = qv::asWide(path.getWide());
        ok = queryWide(kFullPathChars, result, [&](WCHAR* buffer, DWORD size) {
            return GetFullPathNameW(wide, size, buffer, nullptr);
        });
    }
    // On failure out keeps the input path; the address test skips the copy when out and path are
    // one object.
    if (ok) {
        out.copyFrom(result);
    } else if (&out != &path) {
        out.copyFrom(path);
    }
}

void getFileNamePart(const XString& path, XString& out) {
    XString result;
    bool found = false;
    if (qv::isLegacySystem()) {
        char buffer[kFullPathChars + 1];
        char* part = nullptr;
        DWORD n = GetFullPathNameA(path.getAnsi(), kFullPathChars, buffer, &part);
        if (n > 0 && n < kFullPathChars && part) {
            result.setFromAnsi(part);
        }
        found = true;  // a legacy system without a final component: empty
    } else {
        char16_t buffer[kFullPathChars + 1];
        WCHAR* part = nullptr;
        DWORD n =
            GetFullPathNameW(qv::asWide(path.getWide()), kFullPathChars, qv::asWide(buffer), &part);
        if (n > 0 && n < kFullPathChars && part) {
            result.setFromWide(qv::fromWide(part));
            found = true;
        }
    }
    // Reached only when the wide call fails or reports no final component; the text after
    // qv::finalComponentOffset of the original path is used instead.
    if (!found) {
        StringBuffer p(path.getUtf8());
        StringBuffer tail(p.getString() + qv::finalComponentOffset(p));
        setUtf8(result, tail);
    }
    out.copyFrom(result);
}

void getCurrentDirectory(XString& out) {
    bool ok = false;
    // Wide first unless the system is legacy; the ANSI query is the fallback either way, and out
    // is cleared if both fail.
    if (!qv::isLegacySystem()) {
        ok = queryWide(kDirectoryChars, out, [](WCHAR* buffer, DWORD size) {
            return GetCurrentDirectoryW(size, buffer);
        });
    }
    if (!ok) {
        ok = queryAnsi(kDirectoryChars, out,
                       [](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
    }
    if (!ok) out.clear();
}

bool setCurrentDirectory(const XString& path) {
    StringBuffer p(path.getUtf8());
    // Slashes become backslashes before either call; the wide call gets the long-path form, so it
    // is not held to MAX_PATH.
    p.replaceCharBytewise('/', '\\');
    XString target;
    setUtf8(target, p);
    if (qv::isLegacySystem()) return SetCurrentDirectoryA(target.getAnsi()) != 0;
    XString longForm;
    toLongPathForm(target, longForm);
    return SetCurrentDirectoryW(qv::asWide(longForm.getWide())) != 0;
}

void getTempDirectory(XString& out) {
    bool ok = false;
    if (!qv::isLegacySystem()) {
        ok = queryWide(kDirectoryChars, out,
                       [](WCHAR* buffer, DWORD size) { return GetTempPathW(size, buffer); });
    }
    if (!ok) {
        ok = queryAnsi(kDirectoryChars, out,
                       [](char* buffer, DWORD size) { return GetTempPathA(size, buffer); });
    }
    if (!ok) out.clear();
}

void getModulePath(XString& out) {
    bool ok = false;
    if (!qv::isLegacySystem()) {
        ok = queryWide(kModuleChars, out, [](WCHAR* buffer, DWORD size) {
            return GetModuleFileNameW(nullptr, buffer, size);
        });
    }
    if (!ok) {
        ok = queryAnsi(kModuleChars, out, [](char* buffer, DWORD size) {
            return GetModuleFileNameA(nullptr, buffer, size);
        });
    }
    if (!ok) out.clear();
}

void toLongPathForm(const XString& path, XString& out) {
    XString full;
    getFullPath(path, full);
    StringBuffer p(full.getUtf8());
    if (!p.beginsWith("\\\\?\\")) {
        if (p.beginsWith("\\\\")) {
            p.removeRange(0, 1);
            p.prepend("\\\\?\\UNC");
        } else {
            p.prepend("\\\\?\\");
        }
    }
    setUtf8(out, p);
}

void stripRoot(const XString& path, XString& out) {
    StringBuffer p(path.getUtf8());
    qv::stripRoot(p);
    setUtf8(out, p);
}

void joinDirAndFileName(const XString& dir, const XString& path, XString& out) {
    StringBuffer result;
    // A blank dir adds nothing, so the result is the final component alone, and the return value
    // is not needed.
    directoryPrefix(dir, result);
    XString name;
    getFileNamePart(path, name);
    result.append(name.getUtf8());
    setUtf8(out, result);
}

void combineDirAndPath(const XString& dir, const XString& path, XString& out) {
    StringBuffer result;
    StringBuffer relative(path.getUtf8());
    // With a dir, path loses its root before joining, so C:\x\y under out becomes out\x\y; with a
    // blank dir, path keeps its root and only gets backslashes.
    if (directoryPrefix(dir, result)) {
        qv::stripRoot(relative);
    } else {
        relative.replaceCharBytewise('/', '\\');
    }
    result.appendSb(relative);
    setUtf8(out, result);
}

void applyWindowsFileNameRules(XString& path, bool reservedNames, LogBase* log) {
    StringBuffer p(path.getUtf8());
    qv::applyFileNameCharacterRules(p, log);
    // The device-name test looks at the final component of the already-cleaned path; an empty path
    // skips it.
    if (reservedNames && p.getSize() > 0) {
        XString cleaned, name;
        cleaned.setFromUtf8(p.getString());
        getFileNamePart(cleaned, name);
        if (qv::beginsWithReservedDeviceName(name.getUtf8())) {
            // The underscore goes in front of the path's final component.
            int offset = qv::finalComponentOffset(p);
            // For example, dir\con.txt becomes dir\_con.txt. If any append fails, p is left
            // unchanged.
            StringBuffer renamed;
            if (renamed.appendN(p.getString(), offset) && renamed.appendChar('_') &&
                renamed.append(p.getString() + offset))
                p.takeFrom(renamed);
        }
    }
    setUtf8(path, p);
}
