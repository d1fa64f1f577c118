#pragma once
// Helpers shared by the stand-in's sources: texts, paths and errors.
#include <string>

#include "platform/posix/WinStandIn.h"

namespace standin {

// A file handle is the file descriptor, cast.
inline int fdOf(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }
inline HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

// Text forms of the calls: wide is UTF-16, ANSI the process's ANSI code
// page (characters it lacks are dropped).
std::string utf8FromWide(const WCHAR* units);
std::u16string wideFromUtf8(const std::string& utf8);
std::string utf8FromAnsi(const char* ansi);
std::string ansiFromUtf8(const std::string& utf8);

// A path as the calls receive it, in the POSIX form.
std::string posixPath(const std::string& windowsPathUtf8);
// A POSIX path as the calls report it ('/' shown as '\').
std::string windowsPath(const std::string& posixPathUtf8);

// Sets the last error from errno; path (POSIX form) tells a missing file
// (ERROR_FILE_NOT_FOUND) from a missing directory (ERROR_PATH_NOT_FOUND).
void setErrorFromErrno(int err, const std::string& path = std::string());
// The error number the last error was made from by setErrorFromErrno; 0
// when the last error was set otherwise.
int lastErrno();

// Copies a result the way the path queries do: when it fits, with its
// terminator, returning its length; otherwise the size it needs.
DWORD copyOut(const std::string& utf8, DWORD size, LPWSTR buffer);
DWORD copyOut(const std::string& utf8, DWORD size, LPSTR buffer);

}  // namespace standin
