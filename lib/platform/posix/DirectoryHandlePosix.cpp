// DirectoryHandle over POSIX: a directory descriptor, and every call
// relative to it with "no follow".
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "log/LogBase.h"
#include "platform/DirectoryHandle.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemError.h"
#include "platform/posix/StandIn.h"
#include "text/XString.h"

namespace {

// O_NOFOLLOW refuses a link as the final name, and O_CLOEXEC keeps the descriptor out of child
// processes.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isLinkAt(int dirFd, const char* name) {
    struct stat st;
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Something is at name, in the way of a file or link to be made there: a
// file or a link is removed; a directory is refused (failure becomes
// blocked). failure names what failed; errno tells why.
bool clearTheWay(int dirFd, const char* name, const char* blocked, const char*& failure) {
    struct stat st;
    // A directory is never removed here; EACCES is set so that the caller's error reads as access
    // denied.
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        errno = EACCES;
        failure = blocked;
        return false;
    }
    // ENOENT counts as cleared, since the name may vanish between the stat and the unlink; the
    // caller then tries to create again.
    if (unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) {
        failure = "Cannot replace the file";
        return false;
    }
    return true;
}

}  // namespace

DirectoryHandle::~DirectoryHandle() { close(); }

bool DirectoryHandle::isOpen() const { return m_fd >= 0; }

// -1 marks the handle closed, so close may be called again.
void DirectoryHandle::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void DirectoryHandle::takeFrom(DirectoryHandle& other) {
    // Without this guard, close would shut the very descriptor about to be taken.
    if (&other == this) return;
    close();
    m_fd = other.m_fd;
    other.m_fd = -1;
}

// A closed handle gives the cast of -1.
void* DirectoryHandle::systemHandle() const { return standin::handleOf(m_fd); }

bool DirectoryHandle::open(const XString& path, LogBase* log) {
    close();
    std::string p = standin::posixPath(path.getUtf8());
    // An empty path opens the current directory.
    if (p.empty()) p = ".";
    int fd = ::open(p.c_str(), kDirectoryFlags);
    if (fd < 0) {
        // Kept: the error's translation may call the system again. A link
        // fails with ELOOP or ENOTDIR; what is there tells.
        const int err = errno;
        const bool link = (err == ELOOP || err == ENOTDIR) && isLinkAt(AT_FDCWD, p.c_str());
        // A link is reported as access denied; any other failure keeps its own error number and
        // the path, so a missing file can be told from a missing directory.
        standin::setErrorFromErrno(link ? EACCES : err, p);
        return fail(
            link ? "The directory is a link; it is not followed" : "Cannot open the directory",
            path.getUtf8(), log);
    }
    m_fd = fd;
    return true;
}

bool DirectoryHandle::makeDirectory(const char* name, bool privateToUser) const {
    // The mode asked for is reduced by the umask; 0700 keeps other users out. Failure sets the
    // last error but logs nothing.
    if (mkdirat(m_fd, name, privateToUser ? 0700 : 0777) == 0) return true;
    standin::setErrorFromErrno(errno);
    return false;
}

bool DirectoryHandle::openExisting(const char* name, DirectoryHandle& child, LogBase* log) const {
    int fd = openat(m_fd, name, kDirectoryFlags);
    if (fd < 0) {
        const int err = errno;
        // Opening a link with O_NOFOLLOW | O_DIRECTORY fails with ENOTDIR
        // or ELOOP; what is there tells the two cases apart.
        const bool link = (err == ELOOP || err == ENOTDIR) && isLinkAt(m_fd, name);
        // Both link errors become EACCES, including ENOTDIR for a plain file in the way.
        standin::setErrorFromErrno(err == ELOOP || err == ENOTDIR ? EACCES : err);
        return fail(link             ? "A link is in the way of the directory; it is not followed"
                    : err == ENOTDIR ? "A file is in the way of the directory"
                                     : "Cannot open the directory",
                    name, log);
    }
    child.m_fd = fd;
    return true;
}

bool DirectoryHandle::createFile(const char* name, uint32_t mode, bool hidden, QuiverHandle& file,
                                 LogBase* log) {
    (void)hidden;  // POSIX has no hidden attribute
    file.close();
    if (!checkName(name, log)) return false;
    for (int round = 0; round < kCreateRounds; ++round) {
        // O_EXCL with O_NOFOLLOW never opens an existing file or link, so nothing is written
        // through a name placed there beforehand; only the low nine mode bits are used.
        int fd = openat(m_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode & 0777));
        if (fd >= 0) {
            file.attach(standin::handleOf(fd));
            return true;
        }
        const char* failure = "Cannot create the file";
        // On EEXIST the entry is removed and creation is retried, up to kCreateRounds times; any
        // other error, or a directory in the way, ends at once.
        if (errno != EEXIST ||
            !clearTheWay(m_fd, name, "A directory is in the way of the file", failure)) {
            // errno here comes from whichever call failed last, the openat or one inside
            // clearTheWay.
            standin::setErrorFromErrno(errno);
            return fail(failure, name, log);
        }
    }
    standin::setErrorFromErrno(EEXIST);
    return fail("The file keeps being made again by someone else", name, log);
}

bool DirectoryHandle::makesLinks() { return true; }

bool DirectoryHandle::createLink(const char* name, const char* target, LogBase* log) {
    if (!checkName(name, log)) return false;
    for (int round = 0; round < kCreateRounds; ++round) {
        // The target is stored as given; it is not checked or resolved.
        if (symlinkat(target, m_fd, name) == 0) return true;
        const char* failure = "Cannot make the link";
        if (errno != EEXIST ||
            !clearTheWay(m_fd, name, "A directory is in the way of the link", failure)) {
            standin::setErrorFromErrno(errno);
            return fail(failure, name, log);
        }
    }
    standin::setErrorFromErrno(EEXIST);
    return fail("The link keeps being made again by someone else", name, log);
}

bool DirectoryHandle::setPermissions(uint32_t mode, LogBase* log) {
    // The umask is read once; the moment it is swapped is before any other
    // thread makes files.
    static const mode_t mask = [] {
        const mode_t m = umask(022);
        umask(m);
        return m;
    }();
    // The umask applies as it would to new files: mode 0777 with mask 022 gives 0755.
    if (fchmod(m_fd, static_cast<mode_t>(mode & 0777) & ~mask) == 0) return true;
    standin::setErrorFromErrno(errno);
    return fail("Cannot set the directory's permissions", "", log);
}

bool DirectoryHandle::removeFile(const char* name, LogBase* log) {
    if (!checkName(name, log)) return false;
    struct stat st;
    // The name is examined without following a link, so a link is removed itself, never its
    // target.
    if (fstatat(m_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        standin::setErrorFromErrno(errno);
        return fail("Cannot remove the file", name, log);
    }
    if (S_ISDIR(st.st_mode)) {
        standin::setErrorFromErrno(EISDIR);
        return fail("Cannot remove the file: it is a directory", name, log);
    }
    // A name that vanishes after the stat counts as removed.
    if (unlinkat(m_fd, name, 0) != 0 && errno != ENOENT) {
        standin::setErrorFromErrno(errno);
        return fail("Cannot remove the file", name, log);
    }
    return true;
}

bool DirectoryHandle::removeDirectory(const char* name, LogBase* log) {
    if (!checkName(name, log)) return false;
    // Only an empty directory is removed; one already missing counts as success.
    if (unlinkat(m_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    standin::setErrorFromErrno(errno);
    return fail("Cannot remove the directory", name, log);
}

bool DirectoryHandle::isExposedToOtherUsers() const {
    struct stat st;
    // A directory that cannot be examined is treated as exposed.
    if (fstat(m_fd, &st) != 0) return true;
    const uid_t me = geteuid();
    if (st.st_uid != me && st.st_uid != 0) return true;
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    // With the sticky bit, other users cannot remove or rename entries they do not own, so a mode
    // of 01777 gives false while 0777 gives true.
    if (sticky) return false;
    if (st.st_mode & S_IWOTH) return true;
    // Group write is shared with the group's other members, unless the
    // group is the user's own.
    return (st.st_mode & S_IWGRP) && st.st_gid != getegid();
}

bool DirectoryHandle::getPath(XString& out) const {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", m_fd);
    std::string target(4096, '\0');
    ssize_t n = readlink(link, &target[0], target.size());
    // A result filling the whole buffer may have been cut short, so it counts as failure, as does
    // a missing /proc link.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    out.setFromUtf8(standin::windowsPath(target).c_str());
    return true;
}

bool DirectoryHandle::makeCurrent(LogBase* log) const {
    // fchdir changes the working directory of the whole process, for every thread.
    if (fchdir(m_fd) == 0) return true;
    standin::setErrorFromErrno(errno);
    return fail("Cannot enter the directory", "", log);
}

bool setAttributesByHandle(QuiverHandle& file, uint32_t attributes, LogBase* log) {
    // Only the read-only attribute has a POSIX meaning; any other attribute is accepted and
    // ignored.
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    const int fd = standin::fdOf(file.systemHandle());
    struct stat st;
    // The mask 07555 clears the three write bits and keeps the rest: 0644 becomes 0444.
    if (fstat(fd, &st) == 0 && fchmod(fd, st.st_mode & 07555) == 0) return true;
    standin::setErrorFromErrno(errno);
    if (log) {
        log->logError("Cannot make the file read-only");
        qv::logLastSystemError(*log);
    }
    return false;
}
