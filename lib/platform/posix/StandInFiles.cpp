#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/StandIn.h"

using standin::fdOf;
using standin::handleOf;

namespace {

constexpr int64_t kEpochDifference = 11644473600LL;  // seconds, 1601 to 1970

bool validHandle(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE || fdOf(h) < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

HANDLE createFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        // Directories open only with backup semantics, and only to look at
        // or set their times.
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition != OPEN_EXISTING) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            standin::setErrorFromErrno(errno, path);
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(ERROR_SUCCESS);
        return handleOf(fd);
    }
    bool write = access & GENERIC_WRITE;
    if (exists && write && !(st.st_mode & S_IWUSR)) {  // the read-only attribute
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int oflags = O_CLOEXEC | (write ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    case OPEN_EXISTING: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd = open(path.c_str(), oflags, mode);
    if (fd < 0) {
        if (errno == EEXIST) {
            SetLastError(ERROR_FILE_EXISTS);
        } else {
            standin::setErrorFromErrno(errno, path);
        }
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handleOf(fd);
}

FILETIME fileTimeOf(const struct statx_timestamp& t) {
    uint64_t ft = static_cast<uint64_t>(t.tv_sec + kEpochDifference) * 10000000u + t.tv_nsec / 100;
    return FILETIME{static_cast<DWORD>(ft), static_cast<DWORD>(ft >> 32)};
}

struct timespec timespecOf(const FILETIME* ft) {
    struct timespec ts;
    if (!ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0)) {
        ts.tv_sec = 0;
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    uint64_t v = (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    ts.tv_sec = static_cast<time_t>(v / 10000000u) - kEpochDifference;
    ts.tv_nsec = static_cast<long>(v % 10000000u) * 100;
    return ts;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return createFile(standin::posixPath(standin::utf8FromAnsi(path)), access, disposition,
                      flagsAndAttributes);
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return createFile(standin::posixPath(standin::utf8FromWide(path)), access, disposition,
                      flagsAndAttributes);
}

BOOL CloseHandle(HANDLE handle) {
    if (!validHandle(handle)) return FALSE;
    if (close(fdOf(handle)) != 0) {
        standin::setErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, void* overlapped) {
    if (read) *read = 0;
    if (!validHandle(handle)) return FALSE;
    ssize_t n;
    do {
        n = ::read(fdOf(handle), buffer, toRead);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        standin::setErrorFromErrno(errno);
        return FALSE;
    }
    if (read) *read = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) {
    if (written) *written = 0;
    if (!validHandle(handle)) return FALSE;
    const char* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(fdOf(handle), p + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC;
            standin::setErrorFromErrno(err);
            // An open handle without write access.
            if (err == EBADF && fcntl(fdOf(handle), F_GETFL) >= 0)
                SetLastError(ERROR_ACCESS_DENIED);
            if (written) *written = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD method) {
    if (!validHandle(handle)) return FALSE;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t pos = lseek(fdOf(handle), static_cast<off_t>(distance.QuadPart), whence);
    if (pos < 0) {
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (newPosition) newPosition->QuadPart = pos;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
    if (!validHandle(handle)) return FALSE;
    struct stat st;
    if (fstat(fdOf(handle), &st) != 0) {
        standin::setErrorFromErrno(errno);
        return FALSE;
    }
    size->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    return TRUE;
}

BOOL GetFileTime(HANDLE handle, FILETIME* created, FILETIME* accessed, FILETIME* written) {
    if (!validHandle(handle)) return FALSE;
    struct statx sx;
    if (statx(fdOf(handle), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        standin::setErrorFromErrno(errno);
        return FALSE;
    }
    // Without a birth time (some file systems keep none, or report zero)
    // the last status change is the nearest there is.
    bool born =
        (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
    if (created) *created = fileTimeOf(born ? sx.stx_btime : sx.stx_ctime);
    if (accessed) *accessed = fileTimeOf(sx.stx_atime);
    if (written) *written = fileTimeOf(sx.stx_mtime);
    return TRUE;
}

BOOL SetFileTime(HANDLE handle, const FILETIME* created, const FILETIME* accessed,
                 const FILETIME* written) {
    if (!validHandle(handle)) return FALSE;
    // POSIX keeps no settable creation time.
    struct timespec times[2] = {timespecOf(accessed), timespecOf(written)};
    if (futimens(fdOf(handle), times) != 0) {
        standin::setErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
