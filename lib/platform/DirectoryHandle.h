#pragma once
#include <cstdint>

class FileTimeValue;
class LogBase;
class QuiverHandle;
class XString;

// An open directory through which everything below it is made, opened and
// removed one component at a time, never through a symbolic link or a
// reparse point. A component is one name as the system stores it (UTF-8):
// not empty, not "." or "..", no separator ('\\' or '/'), no ':' (on
// Windows it would name a stream of a file) and no control character, on
// every system alike; any other name is refused. Where something in the
// way is a link, the operation fails and the link and whatever it points
// at stay as they are; only removing or replacing a file takes the link
// itself away.
//
// Natively the directory is a file descriptor and every call is relative
// to it (openat, mkdirat, unlinkat with "no follow"), so renaming or
// replacing anything above it changes nothing below. On Windows it is a
// handle opened without following reparse points and held without delete
// sharing, which keeps it and its parents from being renamed or removed
// while it is open; the paths of what lies below are built from its final
// path in the long-path form, never from a relative name.
//
// Failures log what failed with the system's reason when a log is given;
// lastError() keeps the system's code of the last failure.
class DirectoryHandle {
public:
    DirectoryHandle() = default;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    ~DirectoryHandle();

    bool isOpen() const;
    void close();
    // Closes this one, takes other's directory and leaves other closed.
    void takeFrom(DirectoryHandle& other);

    // Opens the existing directory at path (absolute or relative to the
    // current directory). A link or reparse point as its last component is
    // refused; links above it are the caller's own choice of path.
    bool open(const XString& path, LogBase* log);

    // The directory called name in this one, made when missing (created
    // tells whether it was). privateToUser makes it accessible to its
    // owner alone (mode 0700 natively); otherwise it follows the umask.
    // Anything else in the way (a file, a link) is refused.
    bool openChild(const char* name, bool create, bool privateToUser, DirectoryHandle& child,
                   bool& created, LogBase* log);

    // A new directory below this one named prefix followed by random
    // characters from the system's random source, private to its owner;
    // a clash tries another name. name receives the component chosen.
    bool createUniquePrivateChild(const char* prefix, DirectoryHandle& child, XString& name,
                                  LogBase* log);

    // A new file called name, open for writing. A file (or a link) already
    // there is removed first and the new one created exclusively, so
    // nothing is ever written through a link or into another name's
    // content; a read-only file is replaced too. A directory there is
    // refused. mode: the POSIX permission bits to create it with, under the
    // umask (kPrivateFileMode: readable by its owner alone; on Windows a
    // mode without group and other bits gives an access list for the owner
    // alone, any other the inherited one). hidden sets the hidden attribute
    // where the system has one.
    static constexpr uint32_t kPrivateFileMode = 0600;
    static constexpr uint32_t kDefaultFileMode = 0666;
    bool createFile(const char* name, uint32_t mode, bool hidden, QuiverHandle& file, LogBase* log);

    // Whether this system's programs make symbolic links (not on Windows,
    // where making them takes a privilege).
    static bool makesLinks();
    // A symbolic link called name holding target, replacing a file or link
    // there like createFile; a directory there is refused. The target is
    // stored as given and never followed here.
    bool createLink(const char* name, const char* target, LogBase* log);

    // Sets this directory's POSIX permission bits (0777) under the umask;
    // nothing to do on Windows.
    bool setPermissions(uint32_t mode, LogBase* log);

    // Removes the file (or link) called name; true also when there is none.
    bool removeFile(const char* name, LogBase* log);
    // Removes the empty directory called name; true also when there is none.
    bool removeDirectory(const char* name, LogBase* log);

    // This directory's last-write and last-access times.
    bool setTimes(const FileTimeValue& time, LogBase* log);

    // Whether the directory is another user's, or writable by users other
    // than its owner without the sticky bit (so that they may add, swap or
    // remove what is in it). Natively root's directories count as the
    // user's own. On Windows: whether the owner the system reports is
    // neither the user nor an administrator (false where it reports none).
    bool isExposedToOtherUsers() const;

    // The directory's path as the system reports it now.
    bool getPath(XString& out) const;
    // Makes it the process's current directory.
    bool makeCurrent(LogBase* log) const;

    uint32_t lastError() const { return m_lastError; }

private:
    // Removing what is in the way and creating exclusively can meet another
    // process doing the same; after this many rounds the name is given up.
    static constexpr int kCreateRounds = 8;

    // Logs what failed on which name with the system's reason (the last
    // system error, kept in m_lastError).
    bool fail(const char* what, const char* name, LogBase* log) const;
    // Whether name is one component; otherwise fails with the system's
    // "invalid name".
    bool checkName(const char* name, LogBase* log) const;
    // The handle the Windows calls take (natively the stand-in's form of
    // the descriptor).
    void* systemHandle() const;

    // The system's part of openChild and createUniquePrivateChild, for a
    // name already checked. makeDirectory logs nothing: it leaves the
    // system's error (already exists when anything is there).
    bool makeDirectory(const char* name, bool privateToUser) const;
    bool openExisting(const char* name, DirectoryHandle& child, LogBase* log) const;

#ifdef _WIN32
    // The final path, a backslash and name (a name already checked).
    bool childPath(const char* name, XString& out) const;
    // Opens the directory at path (a full path) without following a
    // reparse point, and keeps it with its final path: the system's, or
    // for a child (asChild) path itself. A reparse point or a file there
    // is refused.
    bool openPath(const XString& path, bool asChild, const char* name, LogBase* log);

    void* m_handle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    XString* m_path = nullptr;  // the final path, in the long-path form
#else
    int m_fd = -1;
#endif
    mutable uint32_t m_lastError = 0;
};

// Applies a file's attributes through its open handle: read-only (natively
// the write permissions are taken away) and, on Windows, hidden and the
// others the system keeps.
bool setAttributesByHandle(QuiverHandle& file, uint32_t attributes, LogBase* log);
