#pragma once
#include <cstdint>

class LogBase;
class XString;

// Reads the system version once and tells whether it is a legacy system
// (major version 4), on which every file-system call takes the ANSI form.
class WindowsVersion {
public:
    WindowsVersion();
    virtual ~WindowsVersion() = default;
    bool isLegacySystem() const { return m_major == 4; }

protected:
    // A version given rather than read, for one that stands in for
    // another system.
    explicit WindowsVersion(uint32_t major) : m_major(major) {}

private:
    uint32_t m_major = 0;
};

namespace qv {
// The answer of the version set with useWindowsVersion, or else the
// running system's, read on first use.
bool isLegacySystem();
// Makes the calls below consult version instead of the running system
// (null: the running system again). The caller keeps version alive.
void useWindowsVersion(const WindowsVersion* version);
// Whether a call on path takes the ANSI form: fewer than 260 characters
// that convert to the ANSI code page without loss, or a legacy system.
bool useAnsiCall(const XString& path);
}  // namespace qv

// Path queries. Each writes its answer to out, which may be the input.
void getFullPath(const XString& path, XString& out);
void getFileNamePart(const XString& path, XString& out);
void getCurrentDirectory(XString& out);
bool setCurrentDirectory(const XString& path);
void getTempDirectory(XString& out);
void getModulePath(XString& out);
#ifndef _WIN32
// Natively the program's path comes from /proc; where /proc is not mounted
// (a bare chroot), from the program's first argument when that names a
// file by a path (holds a '/'). Called first thing in main.
void rememberProgramArgument(const char* argv0);
#endif

// Path arithmetic.
// \\?\ followed by the full path (\\?\UNC\server\share\... for a UNC path).
void toLongPathForm(const XString& path, XString& out);
// The path made relative: without long-path prefix, share, drive or
// leading backslashes.
void stripRoot(const XString& path, XString& out);
// dir, '\', then the final component of path (the final component alone
// when dir is blank).
void joinDirAndFileName(const XString& dir, const XString& path, XString& out);
// dir, '\', then path made relative (path alone when dir is blank): where
// an archive entry's stored path lands under a target directory.
void combineDirAndPath(const XString& dir, const XString& path, XString& out);
// Rewrites path so that Windows can create it: refused characters become
// '_', line breaks go, and with reservedNames a final component that
// starts with a device name (con., lpt1., ...) gets a leading '_'.
void applyWindowsFileNameRules(XString& path, bool reservedNames, LogBase* log);
