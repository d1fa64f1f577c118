#include "platform/FileOpen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FixedTimeZone.h"
#include "LogSearch.h"
#include "TempDir.h"
#include "log/Logger.h"
#include "platform/FileSystem.h"
#include "platform/FileTimeValue.h"
#include "platform/QuiverHandle.h"
#include "platform/SystemError.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {

const char kOmega[] = "\xce\xa9";  // not in the ANSI code page

// Reads with a single call into a 65536-byte buffer and trims to the count read; anything past
// that size would be cut off, but the files here hold a few bytes.
std::string readAll(QuiverHandle& h) {
    std::string s(1 << 16, '\0');
    uint32_t got;
    bool eof;
    EXPECT_TRUE(h.readBytes(&s[0], static_cast<uint32_t>(s.size()), got, eof, nullptr));
    s.resize(got);
    return s;
}

// Writes the whole string, passing null for both optional trailing arguments.
bool writeText(QuiverHandle& h, const std::string& s) {
    return h.writeBytes(s.data(), s.size(), nullptr, nullptr);
}

TEST(FileOpen, MissingFileIsOtherErrorMissingDirectoryIsPathNotFound) {
    TempDir dir;
    // A missing file must give kind 3 and a missing parent directory kind 2, while both log the
    // same message.
    struct Case {
        std::string name;
        int kind;
    } cases[] = {{"missing.txt", 3}, {"no-such-dir/missing.txt", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString path;
        setPath(path, dir / c.name);
        Logger log;
        QuiverHandle h;
        // Starts at -1 so that a call which never writes the kind would show up.
        int kind = -1;
        EXPECT_FALSE(openForRead(path, h, kind, &log));
        EXPECT_FALSE(h.isOpen());
        EXPECT_EQ(kind, c.kind);
        // A short ANSI path goes through the ANSI call.
        EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"Failed to open file (2)"});
        EXPECT_TRUE(logsearch::hasContext(log, "openForRead"));
        EXPECT_NE(logsearch::data(log, "localFilePath").find("missing.txt"), std::string::npos);
        EXPECT_FALSE(logsearch::data(log, "currentWorkingDirectory").empty());
        EXPECT_FALSE(logsearch::data(log, "osErrorInfo").empty());
        std::string local = logsearch::data(log, "localWindowsFilePath");
        // The logged local path must hold no forward slash, although the path given to the call
        // has them.
        EXPECT_EQ(local.find('/'), std::string::npos) << local;
        int heapKind = -1;
        // The overload that returns a heap handle gives null and the same kind.
        EXPECT_EQ(openForRead(path, heapKind, nullptr), nullptr);
        EXPECT_EQ(heapKind, c.kind);
    }
}

TEST(FileOpen, EmptyPathFailsWithoutText) {
    XString empty;
    Logger log;
    QuiverHandle h;
    int kind = -1;
    EXPECT_FALSE(openForWrite(empty, h, kind, &log));
    // For an empty path the kind is 0 and nothing is logged, so the caller sees only the false
    // result.
    EXPECT_EQ(kind, 0);
    EXPECT_TRUE(logsearch::errors(log).empty());
}

TEST(FileOpen, NonAnsiNameGoesThroughTheWideCallWithTheLongPathForm) {
    TempDir dir;
    std::string name = std::string("d") + kOmega + ".txt";
    XString path;
    setPath(path, dir / name);
    {
        // The inner scope closes the handle before the file is read back by name.
        QuiverHandle h;
        int kind;
        ASSERT_TRUE(openForWrite(path, h, kind, nullptr));
        EXPECT_TRUE(writeText(h, "wide"));
    }
    EXPECT_EQ(readFile(dir / name), "wide");
    std::unique_ptr<QuiverHandle> h;
    int kind;
    h.reset(openForRead(path, kind, nullptr));
    ASSERT_TRUE(h);
    EXPECT_EQ(readAll(*h), "wide");

    XString missing;
    // A missing non-ANSI name takes the wide route, whose message carries 3 where the ANSI route's
    // carries 2.
    setPath(missing, dir / (std::string("m") + kOmega));
    Logger log;
    EXPECT_EQ(openForRead(missing, kind, &log), nullptr);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"Failed to open file (3)"});
    std::string shown = logsearch::data(log, "utf8Filename");
    // The logged name must begin with \\?\, the long-path form given to the wide call.
    EXPECT_EQ(shown.rfind("\\\\?\\", 0), 0u) << shown;
    EXPECT_NE(shown.find(std::string("m") + kOmega), std::string::npos);
    EXPECT_FALSE(logsearch::data(log, "osErrorInfo").empty());
}

TEST(FileOpen, LongPathGoesThroughTheWideCall) {
    TempDir dir;
    // Grows rel by 41-character steps until the directory and rel together reach 300 characters.
    // For example, a 30-character directory takes 7 rounds and ends at 317.
    std::string rel;
    while (utf8(dir.path()).size() + rel.size() < 300) rel += std::string(40, 'd') + "/";
    XString deep;
    setPath(deep, dir / rel);
    // Creates every missing level of the deep path before the file is opened in it.
    ASSERT_TRUE(ensureDirectory(deep, nullptr, nullptr));
    XString path;
    setPath(path, dir / (rel + "file.bin"));
    ASSERT_GE(path.getNumChars(), 300);
    {
        QuiverHandle h;
        int kind;
        ASSERT_TRUE(openForWrite(path, h, kind, nullptr));
        EXPECT_TRUE(writeText(h, "deep"));
    }
    bool ok = false;
    // The size must equal the four bytes written, with ok reporting that the size was read.
    EXPECT_EQ(getFileSizeByPath(path, ok, nullptr), 4);
    EXPECT_TRUE(ok);

    XString missing;
    setPath(missing, dir / (rel + "missing.bin"));
    Logger log;
    int kind;
    EXPECT_EQ(openForRead(missing, kind, &log), nullptr);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"Failed to open file (3)"});
    // A long missing path is logged in the long form too.
    EXPECT_EQ(logsearch::data(log, "utf8Filename").rfind("\\\\?\\", 0), 0u);
}

TEST(FileOpen, ReadOnlyFileIsClearedAndTruncatedForWriting) {
    TempDir dir;
    writeFile(dir / "ro.txt", "old content");
    XString path;
    setPath(path, dir / "ro.txt");
    // 0x1 is the read-only bit that this test sets and checks.
    ASSERT_TRUE(setFileAttributes(path, 0x1));
    uint32_t attributes, code;
    ASSERT_TRUE(getFileAttributes(path, attributes, code, nullptr));
    ASSERT_TRUE(attributes & 0x1);
    StringBuffer accessDenied;
    // Builds the system's message text for code 5 so it can be compared with the logged
    // osErrorInfo.
    qv::appendSystemMessage(accessDenied, 5);
    bool refused = false;
    {
        QuiverHandle h;
        int kind = -1;
        Logger log;
        ASSERT_TRUE(openForWrite(path, h, kind, &log));
        EXPECT_EQ(kind, 0);
        // An error in the log means the first attempt was refused and a later one succeeded; the
        // kind still ends at 0.
        refused = !logsearch::errors(log).empty();
        if (refused) {
            EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"Failed to open file (2)"});
            EXPECT_EQ(logsearch::data(log, "osErrorInfo"), accessDenied.getString());
        }
        EXPECT_TRUE(writeText(h, "new"));
    }
#ifndef _WIN32
    // Outside Windows, the first attempt on the read-only file must be refused.
    EXPECT_TRUE(refused);
#endif
    // Wine run by root opens a read-only file for writing at the first
    // attempt; Windows refuses it, and the attribute is cleared for the
    // second one.
    EXPECT_EQ(readFile(dir / "ro.txt"), "new");
    ASSERT_TRUE(getFileAttributes(path, attributes, code, nullptr));
    // The attribute is checked only when a refusal happened, since only then was it cleared.
    if (refused) {
        EXPECT_FALSE(attributes & 0x1);
    }
}

// A refused read leaves the read-only attribute where it was: only writing
// clears it. (A directory is refused to the plain opens, to the
// administrator too.)
TEST(FileOpen, ReadingNeverClearsTheReadOnlyAttribute) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    XString path;
    setPath(path, dir / "sub");
    // 0x10 together with 0x1 keeps the directory bit and adds read-only.
    ASSERT_TRUE(setFileAttributes(path, 0x10 | 0x1));
    uint32_t attributes, code;
    ASSERT_TRUE(getFileAttributes(path, attributes, code, nullptr));
#ifdef _WIN32
    if (!(attributes & 0x1)) GTEST_SKIP() << "this system keeps no read-only attribute on a folder";
#endif
    ASSERT_TRUE(attributes & 0x1);
    QuiverHandle h;
    int kind = 0;
    // The plain read open fails on the directory with a nonzero kind, and the attribute must
    // survive that failure.
    EXPECT_FALSE(openForRead(path, h, kind, nullptr));
    EXPECT_NE(kind, 0);
    ASSERT_TRUE(getFileAttributes(path, attributes, code, nullptr));
    EXPECT_TRUE(attributes & 0x1);
    // Puts the directory back to plain 0x10 once the check is done.
    ASSERT_TRUE(setFileAttributes(path, 0x10));
}

TEST(FileOpen, ReservedDeviceNameIsRenamedForWriting) {
    TempDir dir;
    XString path;
    setPath(path, dir / "con.txt");
    {
        QuiverHandle h;
        int kind;
        // For writing, the name con is prefixed with an underscore, so the data lands in _con.txt.
        ASSERT_TRUE(openForWrite(path, h, kind, nullptr));
        EXPECT_TRUE(writeText(h, "x"));
    }
    EXPECT_TRUE(fs::exists(dir / "_con.txt"));
    EXPECT_FALSE(fs::exists(dir / "con.txt"));
}

#ifndef _WIN32
// Windows opens the console device for con.txt; the rule for reading is
// seen where that name is an ordinary file.
TEST(FileOpen, ReservedDeviceNameIsKeptForReading) {
    TempDir dir;
    writeFile(dir / "con.txt", "plain");
    XString path;
    setPath(path, dir / "con.txt");
    QuiverHandle h;
    int kind;
    ASSERT_TRUE(openForRead(path, h, kind, nullptr));
    EXPECT_EQ(readAll(h), "plain");
}
#endif

TEST(FileOpen, AppendReadWriteAndWriteDispositions) {
    TempDir dir;
    writeFile(dir / "f", "abc");
    XString path;
    setPath(path, dir / "f");
    int kind;
    {
        QuiverHandle h;
        ASSERT_TRUE(openForAppend(path, h, kind, nullptr));
        // Append opens at the end: position 3, after the existing abc.
        EXPECT_EQ(h.getPosition(nullptr), 3);
        EXPECT_TRUE(writeText(h, "de"));
    }
    EXPECT_EQ(readFile(dir / "f"), "abcde");
    {
        QuiverHandle h;
        // true opens the existing file without truncating it.
        ASSERT_TRUE(openForReadWrite(path, true, h, kind, nullptr));
        EXPECT_EQ(readAll(h), "abcde");  // opened, not truncated
        // Seeks to offset 1 and overwrites one byte, giving aBcde.
        ASSERT_TRUE(h.seekAbsolute(1, nullptr));
        EXPECT_TRUE(writeText(h, "B"));
    }
    EXPECT_EQ(readFile(dir / "f"), "aBcde");
    XString created;
    setPath(created, dir / "new");
    // false with a path that does not exist creates the file.
    std::unique_ptr<QuiverHandle> h(openForReadWrite(created, false, kind, nullptr));
    ASSERT_TRUE(h);
    EXPECT_TRUE(fs::exists(dir / "new"));
    // reset destroys the previous handle, and openForWrite truncates the existing file.
    h.reset(openForWrite(path, kind, nullptr));
    ASSERT_TRUE(h);
    // Releases the handle before the size is taken.
    h.reset();
    EXPECT_EQ(fs::file_size(dir / "f"), 0u);  // truncated
}

TEST(FileOpen, WholeFileAndSizeByPath) {
    TempDir dir;
    XString path;
    setPath(path, dir / "whole");
    ASSERT_TRUE(writeWholeFile(path, "0123456789", 10, nullptr));
    EXPECT_EQ(readFile(dir / "whole"), "0123456789");
    bool ok = false;
    EXPECT_EQ(getFileSizeByPath(path, ok, nullptr), 10);
    EXPECT_TRUE(ok);
    // A null buffer writes nothing even with a length of 5, leaving an empty file.
    ASSERT_TRUE(writeWholeFile(path, nullptr, 5, nullptr));
    EXPECT_EQ(fs::file_size(dir / "whole"), 0u);
    EXPECT_EQ(getFileSizeByPath(path, ok, nullptr), 0);
    EXPECT_TRUE(ok);

    XString nowhere;
    setPath(nowhere, dir / "missing-dir/whole");
    // 0 is also returned for a missing path, so only ok separates a real empty file from a
    // failure.
    EXPECT_EQ(getFileSizeByPath(nowhere, ok, nullptr), 0);
    EXPECT_FALSE(ok);
    Logger log;
    EXPECT_FALSE(writeWholeFile(nowhere, "x", 1, &log));
    // The logged filename is the UTF-8 path as given, forward slashes included.
    EXPECT_EQ(logsearch::errors(log).back(), "Failed to write complete file (7)");
    EXPECT_EQ(logsearch::data(log, "filename"), utf8(dir / "missing-dir/whole"));
    XString empty;
    EXPECT_FALSE(writeWholeFile(empty, "x", 1, nullptr));
}

TEST(FileOpen, DirectoriesOpenForTheirTimes) {
    useFixedTimeZone();
    TempDir dir;
    fs::create_directory(dir / "sub");
    XString sub;
    setPath(sub, dir / "sub");
    int kind = -1;
    QuiverHandle h;
    // A directory opened for time update can have its times set through the handle.
    ASSERT_TRUE(openForTimeUpdate(sub, h, kind, nullptr));
    // A moment in winter and one in summer, set and read back: the summer
    // one lands an hour further from its value than the winter one.
    int64_t shift[2];
    // These are 12:00 UTC on 15 January and on 15 July 2026.
    const int64_t moments[2] = {1768478400LL, 1784116800LL};
    for (int k = 0; k < 2; ++k) {
        FileTimeValue t;
        t.seconds = moments[k];
        ASSERT_TRUE(h.setFileTime(t, nullptr));
        FileTimeValue created, accessed, modified;
        ASSERT_TRUE(h.getFileTimes(created, accessed, modified));
        // Setting one time leaves access and modification times equal.
        EXPECT_EQ(accessed.seconds, modified.seconds);
        shift[k] = modified.seconds - moments[k];
    }
    EXPECT_EQ(shift[1] - shift[0], 3600);
    // The fixed zone is at -8 hours in winter. The winter shift is therefore 0 when now is in
    // winter (offset -28800) and -3600 when now is in summer (offset -25200).
    EXPECT_EQ(shift[0], -(FileTimeValue::now().utcOffset() + 8 * 3600));
    h.close();

    FileTimeValue t;
    t.seconds = 1234567890;
    ASSERT_TRUE(setFileTimeByPath(sub, t, nullptr));
    // Reopens the directory for reading to see the time that was set by path.
    ASSERT_TRUE(openDirectoryForRead(sub, h, kind, nullptr));
    FileTimeValue created, accessed, modified;
    ASSERT_TRUE(h.getFileTimes(created, accessed, modified));
    FileTimeValue shifted = t;
    // The value read back equals the set time after the same daylight-saving adjustment.
    shifted.adjustForDaylightSaving();
    EXPECT_EQ(modified.seconds, shifted.seconds);

    XString missing;
    setPath(missing, dir / "none/deeper");
    Logger log;
    EXPECT_EQ(openDirectoryForRead(missing, kind, &log), nullptr);
    // A missing parent gives kind 2 and logs the raw error in hex.
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(logsearch::data(log, "WindowsError"), "0x3");
    EXPECT_FALSE(setFileTimeByPath(missing, t, nullptr));
    XString empty;
    // An empty path fails for time update as well.
    EXPECT_FALSE(openForTimeUpdate(empty, h, kind, nullptr));
}

#ifdef _WIN32
// Windows only: POSIX has no sharing modes and no hidden attribute.
TEST(FileOpen, SharingViolationIsRetriedThreeTimesThenOtherError) {
    TempDir dir;
    writeFile(dir / "held", "x");
    XString path;
    setPath(path, dir / "held");
    QuiverHandle holder;
    int kind;
    // Held open for writing without sharing, so the reader is refused for as long as it tries.
    ASSERT_TRUE(openForWrite(path, holder, kind, nullptr));  // not shared
    Logger log;
    auto start = std::chrono::steady_clock::now();
    QuiverHandle h;
    EXPECT_FALSE(openForRead(path, h, kind, &log));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(kind, 3);
    // The failed open waits at least 140 ms before giving up, and still ends with kind 3.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 140);
    EXPECT_EQ(logsearch::errors(log), std::vector<std::string>{"Failed to open file (2)"});
    EXPECT_FALSE(logsearch::data(log, "osErrorInfo").empty());
}

TEST(FileOpen, HiddenWriteSetsTheHiddenAttribute) {
    TempDir dir;
    XString path;
    setPath(path, dir / "hidden.txt");
    QuiverHandle h;
    int kind;
    ASSERT_TRUE(openForWriteHidden(path, h, kind, nullptr));
    h.close();
    uint32_t attributes, code;
    ASSERT_TRUE(getFileAttributes(path, attributes, code, nullptr));
    // 0x2 is the bit the hidden write must leave on the file.
    EXPECT_TRUE(attributes & 0x2);
}
#endif

}  // namespace
