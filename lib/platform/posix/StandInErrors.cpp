#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/posix/StandIn.h"

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;
// The error number behind the last error, while the last error is the one
// made from it.
thread_local int t_lastErrno = 0;

struct Message {
    DWORD code;
    const char* text;
};

// The stand-in's message table: one line each, ended like the system's
// messages with CR LF.
const Message kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The file cannot be found.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The path cannot be found.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is not valid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available.\r\n"},
    {ERROR_WRITE_PROTECT, "The medium is write protected.\r\n"},
    {ERROR_NOT_READY, "The device is not ready.\r\n"},
    {ERROR_GEN_FAILURE, "The device does not work.\r\n"},
    {ERROR_SHARING_VIOLATION, "The file is in use by another process.\r\n"},
    {ERROR_HANDLE_EOF, "The end of the file was reached.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is not valid.\r\n"},
    {ERROR_DISK_FULL, "The disk is full.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small.\r\n"},
    {ERROR_INVALID_NAME, "The file name, directory name or volume label is not valid.\r\n"},
    {ERROR_NEGATIVE_SEEK, "The position would be before the start of the file.\r\n"},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty.\r\n"},
    {ERROR_ALREADY_EXISTS, "The file already exists.\r\n"},
    {ERROR_ENVVAR_NOT_FOUND, "The environment variable cannot be found.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long.\r\n"},
    {ERROR_DIRECTORY, "The directory name is not valid.\r\n"},
};

constexpr DWORD kMessageNotFound = 317;

bool parentExists(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    if (slash == 0) return true;
    struct stat st;
    return stat(path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) {
    t_lastError = code;
    t_lastErrno = 0;
}

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, void* arguments) {
    for (const Message& m : kMessages) {
        if (m.code != messageId) continue;
        size_t n = std::strlen(m.text);
        if (n >= size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, m.text, n + 1);
        return static_cast<DWORD>(n);
    }
    SetLastError(kMessageNotFound);
    return 0;
}

namespace standin {

void setErrorFromErrno(int err, const std::string& path) {
    DWORD code;
    switch (err) {
    case 0: code = ERROR_SUCCESS; break;
    case ENOENT: code = parentExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; break;
    case ENOTDIR: code = ERROR_PATH_NOT_FOUND; break;
    case EACCES:
    case EPERM:
    case EISDIR: code = ERROR_ACCESS_DENIED; break;
    case EEXIST: code = ERROR_ALREADY_EXISTS; break;
    case ENOTEMPTY: code = ERROR_DIR_NOT_EMPTY; break;
    case EBADF: code = ERROR_INVALID_HANDLE; break;
    case EMFILE:
    case ENFILE: code = ERROR_TOO_MANY_OPEN_FILES; break;
    case ENOMEM: code = ERROR_NOT_ENOUGH_MEMORY; break;
    case EROFS: code = ERROR_WRITE_PROTECT; break;
    case ENOSPC: code = ERROR_DISK_FULL; break;
    case ENAMETOOLONG: code = ERROR_FILENAME_EXCED_RANGE; break;
    case EINVAL: code = ERROR_INVALID_PARAMETER; break;
    case ETXTBSY: code = ERROR_SHARING_VIOLATION; break;
    default: code = ERROR_GEN_FAILURE; break;
    }
    SetLastError(code);
    t_lastErrno = err;
}

int lastErrno() { return t_lastErrno; }

}  // namespace standin
