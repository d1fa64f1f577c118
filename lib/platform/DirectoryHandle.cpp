// The parts of DirectoryHandle that are the same on every system; the
// rest lives in DirectoryHandleWindows.cpp and posix/DirectoryHandlePosix.cpp.
#include "platform/DirectoryHandle.h"

#include <cstring>

#include "log/LogBase.h"
#include "platform/FileTimeValue.h"
#include "platform/SystemError.h"
#include "platform/SystemRandom.h"
#include "platform/WinApi.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace {

// Each try draws fresh random bytes; after 100 clashes the call fails with already-exists.
constexpr int kUniqueNameTries = 100;
// A unique name's random part: four of A-Z and 0-9.
constexpr int kRandomChars = 4;
// 36 characters, so four bytes give 36^4 = 1679616 possible names.
constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
#ifdef _WIN32
constexpr bool kColonNamesAStream = true;
#else
constexpr bool kColonNamesAStream = false;
#endif

}  // namespace

bool DirectoryHandle::fail(const char* what, const char* name, LogBase* log) const {
    // Read before any logging, so the logging's own system calls cannot change it.
    m_lastError = qv::lastSystemError();
    if (log) {
        log->logError(what);
        if (name && *name) log->logData("name", name);
        qv::logSystemError(*log, m_lastError);
    }
    return false;
}

bool DirectoryHandle::checkName(const char* name, LogBase* log) const {
    // Null, empty, "." and ".." fail before the loop, which stops at the first refused byte.
    bool single = name && *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
    for (const char* p = name; single && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // On Windows a colon would name a stream of the file before it.
        single = c >= 0x20 && c != '\\' && c != '/' && (c != ':' || !kColonNamesAStream);
    }
    if (single) return true;
    // Set so that fail records "invalid name" as the system's reason.
    SetLastError(ERROR_INVALID_NAME);
    return fail("The name is not a single path component", name, log);
}

bool DirectoryHandle::openChild(const char* name, bool create, bool privateToUser,
                                DirectoryHandle& child, bool& created, LogBase* log) {
    created = false;
    // child starts closed, and created stays false unless this call makes the directory.
    child.close();
    if (!checkName(name, log)) return false;
    if (create) {
        if (makeDirectory(name, privateToUser)) {
            created = true;
        } else if (qv::lastSystemError() != ERROR_ALREADY_EXISTS) {
            return fail("Cannot create the directory", name, log);
        }
    }
    return openExisting(name, child, log);
}

bool DirectoryHandle::createUniquePrivateChild(const char* prefix, DirectoryHandle& child,
                                               XString& name, LogBase* log) {
    child.close();
    for (int attempt = 0; attempt < kUniqueNameTries; ++attempt) {
        uint8_t random[kRandomChars];
        // A failure of the random source ends the call without another try.
        if (!qv::systemRandom(sizeof random, random))
            return fail("The system's random source failed", prefix, log);
        StringBuffer candidate;
        bool built = candidate.append(prefix);
        for (uint8_t r : random)
            built =
                built && candidate.appendChar(kNameCharacters[r % (sizeof kNameCharacters - 1)]);
        if (!built) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return fail("Out of memory for the directory's name", prefix, log);
        }
        const char* component = candidate.getString();
        // The built name can fail here only because of a refused byte in prefix.
        if (!checkName(component, log)) return false;
        if (!makeDirectory(component, true)) {
            // Anything there, a planted link included, is another name's turn.
            if (qv::lastSystemError() == ERROR_ALREADY_EXISTS) continue;
            return fail("Cannot create the directory", component, log);
        }
        if (!openExisting(component, child, log)) return false;
        // name is set only after the directory is made and opened.
        if (!name.setFromUtf8(component)) {
            child.close();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return fail("Out of memory for the directory's name", component, log);
        }
        return true;
    }
    // Every try met an existing name.
    SetLastError(ERROR_ALREADY_EXISTS);
    return fail("No new directory name was free", prefix, log);
}

bool DirectoryHandle::setTimes(const FileTimeValue& time, LogBase* log) {
    // The same daylight-saving shift as QuiverHandle::setFileTime, so that a
    // directory and a file given one time show the same.
    FileTimeValue shifted = time;
    shifted.adjustForDaylightSaving();
    const uint64_t ticks = shifted.toSystemFileTime();
    // FILETIME takes the 64-bit tick count as its low and high 32-bit halves.
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // The same time is given for creation, last access and last write.
    if (SetFileTime(systemHandle(), &ft, &ft, &ft)) return true;
    return fail("Cannot set the directory's time", "", log);
}
