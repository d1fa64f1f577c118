#pragma once
#include <cstdint>

class FileTimeValue;
class LogBase;
class QuiverHandle;
class XString;

// Turning a path into an open QuiverHandle. Each open exists in two forms:
// one returns a new heap handle or null, the other fills the caller's.
// errorKind: 0 none, 1 access denied, 2 path not found, 3 anything else.
// Paths get the Windows file-name rules (reserved device names only for
// writing), the ANSI call when short and ANSI-clean, else the wide call
// with the long-path form; a sharing violation is retried three times
// 50 ms apart, and a read-only attribute in the way of writing is cleared
// once.

namespace qv {
constexpr int kOpenAccessDenied = 1;
constexpr int kOpenPathNotFound = 2;
constexpr int kOpenOtherError = 3;
}  // namespace qv

// Shared reading (others may read and write).
bool openForRead(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log);
QuiverHandle* openForRead(const XString& path, int& errorKind, LogBase* log);
// The same for a UTF-8 path, when the caller needs no error kind.
bool openForReadUtf8(const char* utf8Path, QuiverHandle& handle, LogBase* log);
QuiverHandle* openForReadUtf8(const char* utf8Path, LogBase* log);
// Created or truncated, not shared.
bool openForWrite(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log);
QuiverHandle* openForWrite(const XString& path, int& errorKind, LogBase* log);
bool openForWriteHidden(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log);
QuiverHandle* openForWriteHidden(const XString& path, int& errorKind, LogBase* log);
// Opened or created, shared unless exclusive.
bool openForReadWrite(const XString& path, bool exclusive, QuiverHandle& handle, int& errorKind,
                      LogBase* log);
QuiverHandle* openForReadWrite(const XString& path, bool exclusive, int& errorKind, LogBase* log);
// Opened or created, shared, positioned at the end.
bool openForAppend(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log);
QuiverHandle* openForAppend(const XString& path, int& errorKind, LogBase* log);

// A file for shared reading, opened as its path names it: no file-name
// rules and no read-only retry. For paths the system itself gave (a
// directory listing), whose names may hold what the rules would change.
bool openAsNamedForRead(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log);

// Files and directories, for their times.
bool openDirectoryForRead(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log);
QuiverHandle* openDirectoryForRead(const XString& path, int& errorKind, LogBase* log);
bool openForTimeUpdate(const XString& path, QuiverHandle& handle, int& errorKind, LogBase* log);
QuiverHandle* openForTimeUpdate(const XString& path, int& errorKind, LogBase* log);

// The system calls behind the opens; errorCode receives the last system
// error. Each returns the system handle, or the invalid handle value.
void* createFileAnsi(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flagsAndAttributes, uint32_t& errorCode, LogBase* log);
void* createFileWide(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flagsAndAttributes, uint32_t& errorCode, LogBase* log);

// Path-level conveniences.
// The size of the file at path; ok false (and 0) when it cannot be had.
int64_t getFileSizeByPath(const XString& path, bool& ok, LogBase* log);
// Creates or truncates path and writes n bytes to it.
bool writeWholeFile(const XString& path, const void* bytes, uint32_t n, LogBase* log);
// Sets all three times of a file or directory; true when it could be opened.
bool setFileTimeByPath(const XString& path, const FileTimeValue& time, LogBase* log);
