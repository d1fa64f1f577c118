#include "platform/QuiverHandle.h"

#include "log/LogBase.h"
#include "platform/FileTimeValue.h"
#include "platform/SystemError.h"
#include "platform/WinApi.h"
#include "text/StringBuffer.h"

namespace {

constexpr uint32_t kReadPiece = 65536;
constexpr uint64_t kWritePiece = 10000000;

uint64_t fileTimeTicks(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Moves the file pointer; the new position goes to newPosition when given.
bool movePointer(HANDLE h, int64_t distance, DWORD method, int64_t* newPosition) {
    LARGE_INTEGER d, p;
    d.QuadPart = distance;
    if (!SetFilePointerEx(h, d, &p, method)) return false;
    if (newPosition) *newPosition = p.QuadPart;
    return true;
}

// Moves the file pointer; on failure logs failure, the system error and the
// distance asked for.
bool seekOrLog(HANDLE h, int64_t distance, DWORD method, const char* failure, LogBase* log) {
    if (movePointer(h, distance, method, nullptr)) return true;
    DWORD code = GetLastError();
    if (log) {
        log->logError(failure);
        qv::logSystemError(*log, code);
        log->logDataInt64("position", distance);
    }
    return false;
}

// The file's size; on failure logs the system's message, then failure.
bool fileSizeOrLog(HANDLE h, int64_t& size, const char* failure, LogBase* log) {
    LARGE_INTEGER value;
    if (GetFileSizeEx(h, &value)) {
        size = value.QuadPart;
        return true;
    }
    DWORD code = GetLastError();
    if (log) {
        StringBuffer text;
        qv::appendSystemMessage(text, code);
        log->logError(text.getString());
        log->logError(failure);
    }
    return false;
}

}  // namespace

QuiverHandle::~QuiverHandle() { close(); }

bool QuiverHandle::isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

void QuiverHandle::close() {
    if (!isOpen()) return;
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}

void QuiverHandle::attach(void* systemHandle) {
    close();
    m_handle = systemHandle;
}

void QuiverHandle::takeFrom(QuiverHandle& other) {
    if (&other == this) return;
    attach(other.m_handle);
    other.m_handle = INVALID_HANDLE_VALUE;
}

bool QuiverHandle::seekToEnd(LogBase* log) {
    if (movePointer(m_handle, 0, FILE_END, nullptr)) return true;
    DWORD code = GetLastError();
    if (log) {
        log->logError("Failed to SetFilePointer to end of file.");
        qv::logSystemError(*log, code);
    }
    return false;
}

int64_t QuiverHandle::getPosition(LogBase* log) {
    if (!isOpen()) return -1;
    int64_t position;
    if (movePointer(m_handle, 0, FILE_CURRENT, &position)) return position;
    DWORD code = GetLastError();
    if (log) {
        log->logError("Failed to get file position (2)");
        qv::logSystemError(*log, code);
    }
    return -1;
}

bool QuiverHandle::seekAbsolute(int64_t position, LogBase* log) {
    if (!isOpen()) return false;
    return seekOrLog(m_handle, position, FILE_BEGIN,
                     "Failed to SetFilePointer to absolute file position", log);
}

bool QuiverHandle::seekRelative(int64_t delta, LogBase* log) {
    if (!isOpen()) return false;
    return seekOrLog(m_handle, delta, FILE_CURRENT,
                     "Failed to SetFilePointer to relative file position", log);
}

bool QuiverHandle::readChunk(void* buffer, uint32_t n, uint32_t& bytesRead, bool& endOfFile,
                             LogBase* log) {
    bytesRead = 0;
    endOfFile = false;
    if (!buffer || n == 0) {
        if (log) log->logError("NULL buf or bufSize");
        return false;
    }
    if (!isOpen()) {
        if (log) log->logError("No file is open.");
        return false;
    }
    DWORD got = 0;
    if (!ReadFile(m_handle, buffer, n, &got, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) {
            endOfFile = true;
            return true;
        }
        if (log) qv::logSystemError(*log, code);
        return false;
    }
    bytesRead = got;
    if (got == 0) endOfFile = true;
    return true;
}

bool QuiverHandle::readBytes(void* buffer, uint32_t n, uint32_t& bytesRead, bool& endOfFile,
                             LogBase* log) {
    bytesRead = 0;
    endOfFile = false;
    if (!buffer) {
        if (log) log->logError("NULL buf pointer.");
        return false;
    }
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (bytesRead < n) {
        uint32_t remaining = n - bytesRead;
        uint32_t got;
        if (!readChunk(p + bytesRead, remaining < kReadPiece ? remaining : kReadPiece, got,
                       endOfFile, log))
            return false;
        bytesRead += got;
        if (endOfFile) break;
    }
    return true;
}

bool QuiverHandle::writeBytes(const void* bytes, uint64_t count, uint64_t* written, LogBase* log) {
    if (!isOpen()) {
        if (log) log->logError("Failed to write because file is not open.");
        return false;
    }
    if (written) *written = 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        DWORD piece = static_cast<DWORD>(count < kWritePiece ? count : kWritePiece);
        DWORD done = 0;
        if (!WriteFile(m_handle, p, piece, &done, nullptr) || done != piece) {
            if (log) {
                DWORD code = GetLastError();
                LogContext context(log, "WriteFileError");
                SetLastError(code);  // as the failed write left it
                qv::logLastSystemError(*log);
            }
            return false;
        }
        if (written) *written += piece;
        p += piece;
        count -= piece;
    }
    return true;
}

uint32_t QuiverHandle::getFileSize32(LogBase* log) {
    if (!isOpen()) return 0xFFFFFFFFu;
    int64_t size;
    if (!fileSizeOrLog(m_handle, size, "Failed to get file size (32)", log)) return 0xFFFFFFFFu;
    return size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

int64_t QuiverHandle::getFileSize64(LogBase* log) {
    if (!isOpen()) return -1;
    int64_t size;
    if (!fileSizeOrLog(m_handle, size, "Failed to get file size (64)", log)) return -1;
    return size;
}

bool QuiverHandle::getFileTimes(FileTimeValue& created, FileTimeValue& accessed,
                                FileTimeValue& modified) {
    if (!isOpen()) return false;
    FILETIME c, a, m;
    if (!GetFileTime(m_handle, &c, &a, &m)) return false;
    created = FileTimeValue::fromSystemFileTime(fileTimeTicks(c));
    accessed = FileTimeValue::fromSystemFileTime(fileTimeTicks(a));
    modified = FileTimeValue::fromSystemFileTime(fileTimeTicks(m));
    return true;
}

bool QuiverHandle::setFileTime(const FileTimeValue& time, LogBase* log) {
    if (!isOpen()) {
        if (log) log->logError("Cannot set file time because file is not open.");
        return false;
    }
    FileTimeValue shifted = time;
    shifted.adjustForDaylightSaving();
    uint64_t ticks = shifted.toSystemFileTime();
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return SetFileTime(m_handle, &ft, &ft, &ft) != 0;
}
