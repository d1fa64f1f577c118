#include "platform/qvFileInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LogSearch.h"
#include "TempDir.h"
#include "log/Logger.h"
#include "platform/FileOpen.h"
#include "platform/FileSystem.h"
#include "platform/QuiverHandle.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(qvFileInfo, MissingPathSetsTheFlagAndSaysSo) {
    TempDir dir;
    qvFileInfo info;
    Logger log;
    EXPECT_FALSE(info.loadFileInfo(utf8(dir / "missing").c_str(), &log));
    EXPECT_TRUE(info.doesNotExist());
    EXPECT_FALSE(info.accessDenied());
    EXPECT_EQ(logsearch::errors(log).back(), "File does not exist.");
    EXPECT_FALSE(info.loadFileInfo(static_cast<const char*>(nullptr), &log));
    EXPECT_FALSE(info.doesNotExist());  // cleared again
}

TEST(qvFileInfo, FileSizesAttributesAndTimes) {
    TempDir dir;
    writeFile(dir / "f.bin", std::string(70001, 'x'));
    int64_t before = secondsNow();
    qvFileInfo info;
    XString path;
    setPath(path, dir / "f.bin");
    ASSERT_TRUE(info.loadFileInfo(path, nullptr));
    EXPECT_FALSE(info.doesNotExist());
    EXPECT_FALSE(info.isDirectory());
    EXPECT_EQ(info.size64(), 70001);
    EXPECT_EQ(info.size32(), 70001u);
    EXPECT_FALSE(info.attributes() & 0x10);
    EXPECT_STREQ(info.path().getString(), utf8(dir / "f.bin").c_str());
    EXPECT_NEAR(static_cast<double>(info.lastWriteTime().seconds), static_cast<double>(before), 5);

    // Times set on the file come back (shifted as setting shifts them).
    FileTimeValue t;
    t.seconds = 1234567890;
    ASSERT_TRUE(setFileTimeByPath(path, t, nullptr));
    ASSERT_TRUE(info.loadFileInfo(path, nullptr));
    FileTimeValue shifted = t;
    shifted.adjustForDaylightSaving();
    EXPECT_EQ(info.lastWriteTime().seconds, shifted.seconds);
    EXPECT_EQ(info.lastAccessTime().seconds, shifted.seconds);
}

TEST(qvFileInfo, DirectoryHasSizeZeroAndItsTimes) {
    TempDir dir;
    fs::create_directory(dir / "d");
    writeFile(dir / "d/inside", "content");
    XString path;
    setPath(path, dir / "d");
    FileTimeValue t;
    t.seconds = 1500000000;
    ASSERT_TRUE(setFileTimeByPath(path, t, nullptr));
    qvFileInfo info;
    ASSERT_TRUE(info.loadFileInfo(path, nullptr));
    EXPECT_TRUE(info.isDirectory());
    EXPECT_TRUE(info.attributes() & 0x10);
    EXPECT_EQ(info.size64(), 0);
    EXPECT_EQ(info.size32(), 0u);
    FileTimeValue shifted = t;
    shifted.adjustForDaylightSaving();
    EXPECT_EQ(info.lastWriteTime().seconds, shifted.seconds);
}

// A kernel setting that takes only writes refuses to be opened for reading,
// to the administrator too (Wine shows the system's root as drive Z:).
TEST(qvFileInfo, RefusedOpenSetsAccessDenied) {
#ifdef _WIN32
    const char* writeOnly = "Z:\\proc\\sys\\vm\\compact_memory";
#else
    const char* writeOnly = "/proc/sys/vm/compact_memory";
#endif
    XString path;
    path.setFromUtf8(writeOnly);
    if (!fileExists(path, nullptr)) GTEST_SKIP() << "no " << writeOnly << " here";
    qvFileInfo info;
    EXPECT_FALSE(info.loadFileInfo(path, nullptr));
    EXPECT_TRUE(info.accessDenied());
    EXPECT_FALSE(info.doesNotExist());
    EXPECT_FALSE(info.isDirectory());
}

#ifndef _WIN32
// Natively a name may hold what the Windows file-name rules change: the
// information is the named file's, never that of the file the rules would
// have led to.
TEST(qvFileInfo, NamesTheWindowsRulesWouldChangeAreReadAsNamed) {
    TempDir dir;
    writeFile(dir / "what?", std::string(3, 'q'));
    writeFile(dir / "what_", std::string(5, 'u'));
    writeFile(dir / "a:b", std::string(7, 'c'));
    qvFileInfo info;
    ASSERT_TRUE(info.loadFileInfo(utf8(dir / "what?").c_str(), nullptr));
    EXPECT_EQ(info.size64(), 3);
    ASSERT_TRUE(info.loadFileInfo(utf8(dir / "a:b").c_str(), nullptr));
    EXPECT_EQ(info.size64(), 7);
}
#endif

#ifdef _WIN32
// Windows only: a sharing violation is a refusal, but not access denied.
TEST(qvFileInfo, SharingViolationIsNotAccessDenied) {
    TempDir dir;
    writeFile(dir / "held", "x");
    XString path;
    setPath(path, dir / "held");
    QuiverHandle holder;
    int kind;
    ASSERT_TRUE(openForWrite(path, holder, kind, nullptr));
    qvFileInfo info;
    EXPECT_FALSE(info.loadFileInfo(path, nullptr));
    EXPECT_FALSE(info.accessDenied());
    EXPECT_FALSE(info.doesNotExist());
}
#endif

}  // namespace
