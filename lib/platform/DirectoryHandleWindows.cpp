// DirectoryHandle on Windows: a directory handle opened without following
// reparse points and without delete sharing; what lies below it is reached
// through paths built from its final path in the long-path form.
#include "platform/DirectoryHandle.h"

#include <new>

#include "base/Memory.h"
#include "log/LogBase.h"
#include "platform/FilePaths.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemError.h"
#include "platform/WinApi.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

#include <aclapi.h>

namespace {

// Listing, traversal, the owner's query and the times.
constexpr DWORD kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                   FILE_WRITE_ATTRIBUTES | READ_CONTROL;
// No delete sharing: while the handle is open, neither the directory nor
// any of its parents can be renamed or removed.
constexpr DWORD kDirectoryShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Directories open too, and a reparse point opens itself, not its target.
constexpr DWORD kNoFollow = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
// Removal may clear a read-only attribute first, which takes the right to
// write the attributes.
constexpr DWORD kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr DWORD kAnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes an entry is given or keeps; the others are the system's.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kFinalPathForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;

constexpr char kLongPrefix[] = "\\\\?\\";
constexpr int kLongPrefixChars = sizeof kLongPrefix - 1;
constexpr char kLongUncPrefix[] = "\\\\?\\UNC\\";

bool isLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool isRealDirectory(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink(attributes);
}

// Sets the attributes the system lets one set, leaving the times as they
// are (zero means "unchanged").
bool setBasicAttributes(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes & kSettableAttributes;
    if (!info.FileAttributes) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

// The process token's user.
class ProcessUser {
public:
    ProcessUser() = default;
    ProcessUser(const ProcessUser&) = delete;
    ProcessUser& operator=(const ProcessUser&) = delete;
    ~ProcessUser() { qv::freeBytes(m_info); }

    // False with the system's error when the token cannot be read.
    bool read();
    PSID sid() const { return static_cast<TOKEN_USER*>(m_info)->User.Sid; }

private:
    void* m_info = nullptr;
};

bool ProcessUser::read() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    void* info = size ? qv::allocBytes(size) : nullptr;
    bool ok = info && GetTokenInformation(token, TokenUser, info, size, &size);
    DWORD code = ok ? ERROR_SUCCESS : info ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
    CloseHandle(token);
    if (!ok) {
        qv::freeBytes(info);
        SetLastError(code);
        return false;
    }
    m_info = info;
    return true;
}

// Security for something private to the user: an access list granting the
// user and SYSTEM full control and nothing else, protected from what the
// parent would pass on. A directory passes it on to what is made in it.
class PrivateSecurity {
public:
    PrivateSecurity() = default;
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
    ~PrivateSecurity() { qv::freeBytes(m_acl); }

    // False with the system's error.
    bool build(bool forDirectory);
    SECURITY_ATTRIBUTES* attributes() { return &m_attributes; }

private:
    ProcessUser m_user;
    BYTE m_system[SECURITY_MAX_SID_SIZE];
    ACL* m_acl = nullptr;
    SECURITY_DESCRIPTOR m_descriptor;
    SECURITY_ATTRIBUTES m_attributes;
};

bool PrivateSecurity::build(bool forDirectory) {
    DWORD systemSize = sizeof m_system;
    if (!m_user.read() || !CreateWellKnownSid(WinLocalSystemSid, nullptr, m_system, &systemSize))
        return false;
    const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                          GetLengthSid(m_user.sid()) + GetLengthSid(m_system);
    m_acl = static_cast<ACL*>(qv::allocBytes(aclSize));
    if (!m_acl) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const DWORD inherit = forDirectory ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    if (!InitializeAcl(m_acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(m_acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, m_user.sid()) ||
        !AddAccessAllowedAceEx(m_acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, m_system) ||
        !InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&m_descriptor, TRUE, m_acl, FALSE) ||
        !SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    m_attributes = {sizeof m_attributes, &m_descriptor, FALSE};
    return true;
}

// The final path of an open handle: \\?\C:\... or \\?\UNC\server\share\...
bool readFinalPath(HANDLE h, XString& out) {
    const DWORD size = GetFinalPathNameByHandleW(h, nullptr, 0, kFinalPathForm);
    if (size == 0) return false;
    char16_t* buffer = static_cast<char16_t*>(qv::allocBytes(size * sizeof(char16_t)));
    if (!buffer) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const DWORD n = GetFinalPathNameByHandleW(h, qv::asWide(buffer), size, kFinalPathForm);
    bool ok = n > 0 && n < size;
    if (ok && !out.setFromWide(buffer)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        ok = false;
    }
    qv::freeBytes(buffer);
    return ok;
}

enum class Removal { kRemoved, kMissing, kWrongKind, kFailed };

// Removes what is at path through a handle that does not follow it: a
// file or a link, or with directory an empty directory that is not a link.
// A read-only attribute is cleared first. After kWrongKind and kFailed the
// system's error says why.
Removal removeEntry(const WCHAR* path, bool directory) {
    HANDLE h =
        CreateFileW(path, kRemoveAccess, kAnyShare, nullptr, OPEN_EXISTING, kNoFollow, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Removal::kMissing : Removal::kFailed;
    Removal result = Removal::kFailed;
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (isRealDirectory(basic.FileAttributes) != directory) {
            SetLastError(directory ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
            result = Removal::kWrongKind;
        } else if ((!(basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ||
                    setBasicAttributes(h, basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY)) &&
                   SetFileInformationByHandle(h, FileDispositionInfo, &disposition,
                                              sizeof disposition)) {
            result = Removal::kRemoved;
        }
    }
    const DWORD code = GetLastError();
    CloseHandle(h);  // the entry goes with its last handle
    SetLastError(code);
    return result;
}

}  // namespace

DirectoryHandle::~DirectoryHandle() { close(); }

bool DirectoryHandle::isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

void DirectoryHandle::close() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    delete m_path;
    m_path = nullptr;
}

void DirectoryHandle::takeFrom(DirectoryHandle& other) {
    if (&other == this) return;
    close();
    m_handle = other.m_handle;
    m_path = other.m_path;
    other.m_handle = INVALID_HANDLE_VALUE;
    other.m_path = nullptr;
}

void* DirectoryHandle::systemHandle() const { return m_handle; }

bool DirectoryHandle::childPath(const char* name, XString& out) const {
    if (!m_path) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // A drive's root ends in a backslash already.
    if (!out.copyFrom(*m_path) || (!out.endsWithUtf8("\\") && !out.appendUtf8("\\")) ||
        !out.appendUtf8(name)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

bool DirectoryHandle::openPath(const XString& path, bool asChild, const char* name, LogBase* log) {
    const WCHAR* wide = qv::asWide(path.getWide());
    HANDLE h = CreateFileW(wide, kDirectoryAccess, kDirectoryShare, nullptr, OPEN_EXISTING,
                           kNoFollow, nullptr);
    // A directory the user may enter but not change (a drive's root, a
    // system folder) opens without the right to set its times.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        h = CreateFileW(wide, kDirectoryAccess & ~FILE_WRITE_ATTRIBUTES, kDirectoryShare, nullptr,
                        OPEN_EXISTING, kNoFollow, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("Cannot open the directory", name, log);

    const char* refusal = nullptr;
    XString* finalPath = nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        refusal = "Cannot read the directory's attributes";
    } else if (isLink(info.dwFileAttributes)) {
        SetLastError(ERROR_ACCESS_DENIED);
        refusal = asChild ? "A link is in the way of the directory; it is not followed"
                          : "The directory is a link; it is not followed";
    } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        refusal = asChild ? "A file is in the way of the directory" : "Not a directory";
    } else {
        // A child's path is final already: it was opened by that path
        // without following anything, below a parent that cannot be
        // renamed, and it cannot be renamed itself while it is open.
        finalPath = new (std::nothrow) XString();
        if (!finalPath || (asChild && !finalPath->copyFrom(path))) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            refusal = "Cannot read the directory's path";
        } else if (!asChild && !readFinalPath(h, *finalPath)) {
            // Wine gives no final path longer than MAX_PATH (it answers
            // "more data" whatever the buffer); there the full path just
            // opened stands in for it. Windows gives every length.
            if (GetLastError() != ERROR_MORE_DATA || !finalPath->copyFrom(path))
                refusal = "Cannot read the directory's path";
        }
    }
    if (refusal) {
        const DWORD code = GetLastError();
        delete finalPath;
        CloseHandle(h);
        SetLastError(code);
        return fail(refusal, name, log);
    }
    m_handle = h;
    m_path = finalPath;
    return true;
}

bool DirectoryHandle::open(const XString& path, LogBase* log) {
    close();
    // An empty path is the current directory, as natively.
    XString given, full;
    if (!(path.isEmpty() ? given.setFromUtf8(".") : given.copyFrom(path))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return fail("Cannot open the directory", path.getUtf8(), log);
    }
    toLongPathForm(given, full);
    return openPath(full, false, path.getUtf8(), log);
}

bool DirectoryHandle::makeDirectory(const char* name, bool privateToUser) const {
    XString path;
    if (!childPath(name, path)) return false;
    PrivateSecurity security;
    if (privateToUser && !security.build(true)) return false;
    return CreateDirectoryW(qv::asWide(path.getWide()),
                            privateToUser ? security.attributes() : nullptr) != 0;
}

bool DirectoryHandle::openExisting(const char* name, DirectoryHandle& child, LogBase* log) const {
    XString path;
    if (!childPath(name, path)) return fail("Cannot open the directory", name, log);
    if (child.openPath(path, true, name, log)) return true;
    m_lastError = child.m_lastError;
    return false;
}

bool DirectoryHandle::createFile(const char* name, uint32_t mode, bool hidden, QuiverHandle& file,
                                 LogBase* log) {
    file.close();
    const bool privateToUser = (mode & 077) == 0;
    if (!checkName(name, log)) return false;
    XString path;
    if (!childPath(name, path)) return fail("Cannot create the file", name, log);
    PrivateSecurity security;
    if (privateToUser && !security.build(false))
        return fail("Cannot make the file's access list", name, log);
    const WCHAR* wide = qv::asWide(path.getWide());
    const DWORD flags =
        FILE_FLAG_OPEN_REPARSE_POINT | (hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL);
    for (int round = 0; round < kCreateRounds; ++round) {
        HANDLE h =
            CreateFileW(wide, GENERIC_WRITE, 0, privateToUser ? security.attributes() : nullptr,
                        CREATE_NEW, flags, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file.attach(h);
            return true;
        }
        // Access is denied also while a name is still held by a file being
        // deleted; what is there tells.
        const DWORD createError = GetLastError();
        if (createError != ERROR_FILE_EXISTS && createError != ERROR_ALREADY_EXISTS &&
            createError != ERROR_ACCESS_DENIED)
            return fail("Cannot create the file", name, log);
        switch (removeEntry(wide, false)) {
        case Removal::kRemoved: break;
        case Removal::kMissing:
            if (createError == ERROR_ACCESS_DENIED) {
                SetLastError(createError);
                return fail("Cannot create the file", name, log);
            }
            break;
        case Removal::kWrongKind: return fail("A directory is in the way of the file", name, log);
        case Removal::kFailed: return fail("Cannot replace the file", name, log);
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return fail("The file keeps being made again by someone else", name, log);
}

bool DirectoryHandle::makesLinks() { return false; }

bool DirectoryHandle::createLink(const char* name, const char*, LogBase* log) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return fail("Links are not made on this system", name, log);
}

bool DirectoryHandle::setPermissions(uint32_t, LogBase*) { return true; }

bool DirectoryHandle::removeFile(const char* name, LogBase* log) {
    if (!checkName(name, log)) return false;
    XString path;
    if (!childPath(name, path)) return fail("Cannot remove the file", name, log);
    switch (removeEntry(qv::asWide(path.getWide()), false)) {
    case Removal::kRemoved:
    case Removal::kMissing: return true;
    case Removal::kWrongKind: return fail("Cannot remove the file: it is a directory", name, log);
    case Removal::kFailed: break;
    }
    return fail("Cannot remove the file", name, log);
}

bool DirectoryHandle::removeDirectory(const char* name, LogBase* log) {
    if (!checkName(name, log)) return false;
    XString path;
    if (!childPath(name, path)) return fail("Cannot remove the directory", name, log);
    switch (removeEntry(qv::asWide(path.getWide()), true)) {
    case Removal::kRemoved:
    case Removal::kMissing: return true;
    case Removal::kWrongKind:
        return fail("Cannot remove the directory: it is a file or a link", name, log);
    case Removal::kFailed: break;
    }
    return fail("Cannot remove the directory", name, log);
}

bool DirectoryHandle::isExposedToOtherUsers() const {
    if (m_handle == INVALID_HANDLE_VALUE) return true;  // nothing known is nothing safe
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A file system without security (FAT) reports no owner.
    if (GetSecurityInfo(m_handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool exposed = false;
    if (owner && !IsWellKnownSid(owner, WinBuiltinAdministratorsSid) &&
        !IsWellKnownSid(owner, WinLocalSystemSid)) {
        ProcessUser user;
        exposed = !user.read() || !EqualSid(owner, user.sid());
    }
    LocalFree(descriptor);
    return exposed;
}

bool DirectoryHandle::getPath(XString& out) const {
    if (!m_path) return false;
    StringBuffer p(m_path->getUtf8());
    if (p.beginsWith(kLongUncPrefix)) {
        p.removeRange(0, sizeof kLongUncPrefix - 1);
        if (!p.prepend("\\\\")) return false;
    } else if (p.beginsWith(kLongPrefix) && p.charAt(kLongPrefixChars + 1) == ':') {
        p.removeRange(0, kLongPrefixChars);  // a drive's path
    }
    return out.setFromUtf8(p.getString());
}

bool DirectoryHandle::makeCurrent(LogBase* log) const {
    if (!m_path) {
        SetLastError(ERROR_INVALID_HANDLE);
        return fail("Cannot enter the directory", "", log);
    }
    // The short form where it fits: a current directory in the long-path
    // form would show in every full path the system makes from it.
    XString shown;
    XString& target = getPath(shown) && shown.getNumChars() < MAX_PATH - 2 ? shown : *m_path;
    if (SetCurrentDirectoryW(qv::asWide(target.getWide()))) return true;
    return fail("Cannot enter the directory", "", log);
}

bool setAttributesByHandle(QuiverHandle& file, uint32_t attributes, LogBase* log) {
    if (setBasicAttributes(file.systemHandle(), attributes)) return true;
    if (log) {
        log->logError("Cannot set the file's attributes");
        qv::logLastSystemError(*log);
    }
    return false;
}
