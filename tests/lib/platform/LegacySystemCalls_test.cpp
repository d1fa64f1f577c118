#include <gtest/gtest.h>

#include <string>

#include "LogSearch.h"
#include "TempDir.h"
#include "log/Logger.h"
#include "platform/FilePaths.h"
#include "platform/FileSystem.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

class GivenVersion : public WindowsVersion {
public:
    explicit GivenVersion(uint32_t major) : WindowsVersion(major) {}
};

// While alive, the file-system calls take the system for one of the given
// major version.
class PretendSystem {
public:
    explicit PretendSystem(uint32_t major) : m_version(major) { qv::useWindowsVersion(&m_version); }
    ~PretendSystem() { qv::useWindowsVersion(nullptr); }
    PretendSystem(const PretendSystem&) = delete;
    PretendSystem& operator=(const PretendSystem&) = delete;

private:
    GivenVersion m_version;
};

constexpr uint32_t kReadOnly = 0x1;
constexpr uint32_t kNormal = 0x80;

// A name no ANSI code page holds (Tibetan letters).
const char* const kNonAnsiName = "\xE0\xBD\x80\xE0\xBD\x81";

TEST(LegacySystem, OnlyMajorVersionFourIsLegacy) {
    EXPECT_FALSE(qv::isLegacySystem());  // the running system is current
    EXPECT_FALSE(WindowsVersion().isLegacySystem());
    struct Case {
        uint32_t major;
        bool legacy;
    } cases[] = {{3, false}, {4, true}, {5, false}, {6, false}, {10, false}};
    XString nonAnsi, plain;
    nonAnsi.setFromUtf8(kNonAnsiName);
    plain.setFromUtf8("plain.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        PretendSystem system(c.major);
        EXPECT_EQ(qv::isLegacySystem(), c.legacy);
        EXPECT_EQ(qv::useAnsiCall(nonAnsi), c.legacy);
        EXPECT_TRUE(qv::useAnsiCall(plain));
    }
    EXPECT_FALSE(qv::isLegacySystem());
}

// On a legacy system deletion is the ANSI call alone: a missing file is a
// failure and nothing is logged.
TEST(LegacySystem, DeleteGivesTheAnsiCallsResult) {
    TempDir dir;
    XString missing, present;
    setPath(missing, dir / "missing.txt");
    setPath(present, dir / "present.txt");
    writeFile(dir / "present.txt", "x");
    {
        PretendSystem system(4);
        Logger log;
        EXPECT_FALSE(deleteFile(missing, &log));
        EXPECT_FALSE(logsearch::hasData(log, "failedToDeleteFilepath"));
        EXPECT_TRUE(deleteFile(present, &log));
        EXPECT_FALSE(fs::exists(dir / "present.txt"));
    }
    Logger log;
    EXPECT_TRUE(deleteFile(missing, &log));
    EXPECT_TRUE(logsearch::hasData(log, "failedToDeleteFilepath"));
}

// A path the ANSI code page cannot hold does not survive the ANSI calls a
// legacy system takes; the current system's wide calls reach it.
TEST(LegacySystem, NonAnsiNamesTakeTheAnsiCalls) {
    TempDir dir;
    XString name;
    setPath(name, dir / kNonAnsiName);
    {
        PretendSystem system(4);
        createDirectory(name, nullptr);
        EXPECT_FALSE(fs::exists(dir / kNonAnsiName));
    }
    EXPECT_TRUE(createDirectory(name, nullptr));
    EXPECT_TRUE(fs::is_directory(dir / kNonAnsiName));
}

// Ordinary paths give the same answers through the ANSI calls.
TEST(LegacySystem, AnsiCallsServeOrdinaryPaths) {
    TempDir dir;
    writeFile(dir / "f.txt", "x");
    XString file, sub, relative;
    setPath(file, dir / "f.txt");
    setPath(sub, dir / "sub");
    relative.setFromUtf8("rel\\x.txt");
    XString current[5], legacy[5];
    getFullPath(file, current[0]);
    getFullPath(relative, current[1]);
    getCurrentDirectory(current[2]);
    getTempDirectory(current[3]);
    getModulePath(current[4]);
    fs::path previous = fs::current_path();
    {
        PretendSystem system(4);
        getFullPath(file, legacy[0]);
        getFullPath(relative, legacy[1]);
        getCurrentDirectory(legacy[2]);
        getTempDirectory(legacy[3]);
        getModulePath(legacy[4]);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(legacy[i].isEmpty());
            EXPECT_EQ(std::string(legacy[i].getUtf8()), current[i].getUtf8());
        }

        EXPECT_TRUE(createDirectory(sub, nullptr));
        EXPECT_TRUE(fs::is_directory(dir / "sub"));
        EXPECT_TRUE(setFileAttributes(file, kReadOnly));
        uint32_t attributes, code;
        ASSERT_TRUE(getFileAttributes(file, attributes, code, nullptr));
        EXPECT_NE(attributes & kReadOnly, 0u);
        EXPECT_TRUE(setFileAttributes(file, kNormal));
        ASSERT_TRUE(getFileAttributes(file, attributes, code, nullptr));
        EXPECT_EQ(attributes & kReadOnly, 0u);
        EXPECT_TRUE(fileExists(file, nullptr));

        EXPECT_TRUE(setCurrentDirectory(sub));
        XString now;
        getCurrentDirectory(now);
        EXPECT_TRUE(fs::equivalent(systemPath(now.getUtf8()), dir / "sub"));
    }
    fs::current_path(previous);
}

// With no final component from the system (here a path longer than the
// full-path buffer) a legacy system gives an empty name; a current one
// takes the text after the last separator.
TEST(LegacySystem, NoFinalComponentGivesAnEmptyName) {
    std::string longPath = "C:\\";
    while (longPath.size() < 3000) longPath += "directory\\";
    longPath += "name.txt";
    XString path, part;
    path.setFromUtf8(longPath.c_str());
    getFileNamePart(path, part);
    EXPECT_EQ(std::string(part.getUtf8()), "name.txt");
    PretendSystem system(4);
    getFileNamePart(path, part);
    EXPECT_TRUE(part.isEmpty());
}

}  // namespace
