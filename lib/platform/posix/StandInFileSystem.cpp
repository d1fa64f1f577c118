#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "platform/FilePaths.h"
#include "platform/posix/StandIn.h"

namespace {

DWORD attributesOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        standin::setErrorFromErrno(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    SetLastError(ERROR_SUCCESS);
    return a;
}

BOOL setAttributes(const std::string& path, DWORD attributes) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        standin::setErrorFromErrno(errno, path);
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)
                                                  : mode | S_IWUSR;
    if (chmod(path.c_str(), mode) != 0) {
        standin::setErrorFromErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}

BOOL createDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0) {
        standin::setErrorFromErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}

BOOL deleteFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        standin::setErrorFromErrno(errno, path);
        return FALSE;
    }
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))) {
        SetLastError(ERROR_ACCESS_DENIED);  // a directory, or read-only
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        standin::setErrorFromErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}

std::string currentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return standin::windowsPath(buffer.data());
}

// The full form of a path: rooted at a drive, a server share or the POSIX
// root, with "." and ".." resolved and repeated separators collapsed.
// Long-path forms are taken as they stand. Returns the offset of the final
// component, or npos when the path ends in a separator.
std::string fullPath(std::string p, size_t& filePart) {
    filePart = std::string::npos;
    if (p.compare(0, 4, "\\\\?\\") != 0) {
        for (char& c : p)
            if (c == '/') c = '\\';
        std::string root, rest;
        if (p.compare(0, 2, "\\\\") == 0) {
            size_t server = p.find('\\', 2);
            size_t share = server == std::string::npos ? server : p.find('\\', server + 1);
            root = p.substr(0, share);
            rest = share == std::string::npos ? std::string() : p.substr(share);
        } else if (p.size() >= 2 && p[1] == ':') {
            root = p.substr(0, 2);
            rest = p.substr(2);
        } else if (!p.empty() && p[0] == '\\') {
            rest = p;
        } else {
            std::string cwd = currentDirectory();
            if (cwd.empty()) return std::string();  // no current directory
            rest = cwd + "\\" + p;
        }
        bool trailing = !rest.empty() && rest.back() == '\\';
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= rest.size()) {
            size_t end = rest.find('\\', start);
            if (end == std::string::npos) end = rest.size();
            std::string part = rest.substr(start, end - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
        p = root;
        for (const std::string& part : parts) p += "\\" + part;
        if (parts.empty() || trailing) p += "\\";
    }
    if (!p.empty() && p.back() != '\\') filePart = p.find_last_of('\\') + 1;
    return p;
}

template <typename Char>
DWORD reportFullPath(const std::string& input, DWORD size, Char* buffer, Char** filePart) {
    if (filePart) *filePart = nullptr;
    if (input.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t part;
    std::string full = fullPath(input, part);
    if (full.empty()) {
        standin::setErrorFromErrno(errno);
        return 0;
    }
    DWORD n = standin::copyOut(full, size, buffer);
    if (n < size && filePart && part != std::string::npos) {
        // The final component's offset in the copied form.
        size_t units = std::is_same<Char, WCHAR>::value
                           ? standin::wideFromUtf8(full.substr(0, part)).size()
                           : standin::ansiFromUtf8(full.substr(0, part)).size();
        *filePart = buffer + units;
    }
    return n;
}

std::string tempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    std::string p = standin::windowsPath(dir && *dir ? dir : "/tmp");
    if (p.back() != '\\') p += '\\';
    return p;
}

// The program's first argument made absolute, kept in case /proc is not
// there to say where the program is.
std::string& programArgument() {
    static std::string path;
    return path;
}

std::string modulePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n < 0) {
        if (programArgument().empty()) return std::string();
        return standin::windowsPath(programArgument());
    }
    buffer[n] = 0;
    return standin::windowsPath(buffer.data());
}

template <typename Char>
DWORD reportModulePath(Char* buffer, DWORD size) {
    std::string path = modulePath();
    if (path.empty()) {
        standin::setErrorFromErrno(errno);
        return 0;
    }
    DWORD n = standin::copyOut(path, size, buffer);
    if (n < size) return n;
    // Too small: the system truncates and says so.
    if (size > 0) buffer[0] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

std::string fromAnsi(LPCSTR path) { return standin::posixPath(standin::utf8FromAnsi(path)); }
std::string fromWide(LPCWSTR path) { return standin::posixPath(standin::utf8FromWide(path)); }

}  // namespace

void rememberProgramArgument(const char* argv0) {
    if (argv0 == nullptr || std::strchr(argv0, '/') == nullptr) return;
    std::string path = argv0;
    if (path[0] != '/') {
        std::vector<char> cwd(PATH_MAX + 1);
        if (getcwd(cwd.data(), cwd.size()) == nullptr) return;
        path = std::string(cwd.data()) + "/" + path;
    }
    programArgument() = path;
}

DWORD GetFileAttributesA(LPCSTR path) { return attributesOf(fromAnsi(path)); }
DWORD GetFileAttributesW(LPCWSTR path) { return attributesOf(fromWide(path)); }
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    return setAttributes(fromAnsi(path), attributes);
}
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    return setAttributes(fromWide(path), attributes);
}
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    return createDirectory(fromAnsi(path));
}
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    return createDirectory(fromWide(path));
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    std::string p = fromWide(path);
    if (rmdir(p.c_str()) != 0) {
        int err = errno;
        standin::setErrorFromErrno(err, p);
        if (err == ENOTDIR) SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) { return deleteFile(fromAnsi(path)); }
BOOL DeleteFileW(LPCWSTR path) { return deleteFile(fromWide(path)); }

DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
    return reportFullPath(standin::utf8FromAnsi(path), size, buffer, filePart);
}

DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    return reportFullPath(standin::utf8FromWide(path), size, buffer, filePart);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    return standin::copyOut(currentDirectory(), size, buffer);
}
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    return standin::copyOut(currentDirectory(), size, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    std::string p = fromAnsi(path);
    if (chdir(p.c_str()) != 0) {
        standin::setErrorFromErrno(errno, p);
        return FALSE;
    }
    return TRUE;
}
BOOL SetCurrentDirectoryW(LPCWSTR path) {
    std::string p = fromWide(path);
    if (chdir(p.c_str()) != 0) {
        standin::setErrorFromErrno(errno, p);
        return FALSE;
    }
    return TRUE;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    return standin::copyOut(tempDirectory(), size, buffer);
}
DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    return standin::copyOut(tempDirectory(), size, buffer);
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    return reportModulePath(buffer, size);
}
DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
    return reportModulePath(buffer, size);
}
