#include "platform/QuiverHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LogSearch.h"
#include "TempDir.h"
#include "log/Logger.h"
#include "platform/FileOpen.h"
#include "platform/FileTimeValue.h"
#include "text/XString.h"

namespace {

std::string pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

void openRead(const std::filesystem::path& p, QuiverHandle& h) {
    XString path;
    setPath(path, p);
    int kind = -1;
    ASSERT_TRUE(openForRead(path, h, kind, nullptr));
    EXPECT_EQ(kind, 0);
}

void openWrite(const std::filesystem::path& p, QuiverHandle& h) {
    XString path;
    setPath(path, p);
    int kind = -1;
    ASSERT_TRUE(openForWrite(path, h, kind, nullptr));
}

TEST(QuiverHandle, ReadBytesStopsShortAtTheEndOfTheFile) {
    TempDir dir;
    std::string content = pattern(70000);
    writeFile(dir / "f", content);
    QuiverHandle h;
    openRead(dir / "f", h);
    std::vector<char> buffer(100000);
    uint32_t got = 0;
    bool eof = false;
    ASSERT_TRUE(h.readBytes(buffer.data(), 100000, got, eof, nullptr));
    EXPECT_EQ(got, 70000u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(std::string(buffer.data(), got), content);
    // At the end a chunk reads nothing and says so.
    ASSERT_TRUE(h.readChunk(buffer.data(), 10, got, eof, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(eof);
    ASSERT_TRUE(h.readBytes(buffer.data(), 0, got, eof, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(eof);
}

TEST(QuiverHandle, ReadsAndWritesInPiecesOfAnySize) {
    TempDir dir;
    std::string content = pattern(25000001);  // more than two write pieces
    {
        QuiverHandle h;
        openWrite(dir / "big", h);
        uint64_t written = 7;
        ASSERT_TRUE(h.writeBytes(content.data(), content.size(), &written, nullptr));
        EXPECT_EQ(written, content.size());
        ASSERT_TRUE(h.writeBytes(content.data(), 0, &written, nullptr));
        EXPECT_EQ(written, 0u);
    }
    EXPECT_EQ(readFile(dir / "big"), content);

    QuiverHandle h;
    openRead(dir / "big", h);
    EXPECT_EQ(h.getFileSize64(nullptr), static_cast<int64_t>(content.size()));
    EXPECT_EQ(h.getFileSize32(nullptr), content.size());
    std::string back(content.size(), '\0');
    uint32_t got;
    bool eof;
    ASSERT_TRUE(h.readBytes(&back[0], static_cast<uint32_t>(back.size()), got, eof, nullptr));
    EXPECT_EQ(got, content.size());
    EXPECT_FALSE(eof);
    EXPECT_TRUE(back == content);
}

TEST(QuiverHandle, SeeksAndPositions) {
    TempDir dir;
    writeFile(dir / "f", "0123456789");
    QuiverHandle h;
    openRead(dir / "f", h);
    char c;
    uint32_t got;
    bool eof;
    ASSERT_TRUE(h.seekAbsolute(7, nullptr));
    ASSERT_TRUE(h.readChunk(&c, 1, got, eof, nullptr));
    EXPECT_EQ(c, '7');
    EXPECT_EQ(h.getPosition(nullptr), 8);
    ASSERT_TRUE(h.seekRelative(-5, nullptr));
    ASSERT_TRUE(h.readChunk(&c, 1, got, eof, nullptr));
    EXPECT_EQ(c, '3');
    ASSERT_TRUE(h.seekToEnd(nullptr));
    EXPECT_EQ(h.getPosition(nullptr), 10);

    Logger log;
    EXPECT_FALSE(h.seekAbsolute(-3, &log));
    EXPECT_EQ(logsearch::errors(log),
              std::vector<std::string>{"Failed to SetFilePointer to absolute file position"});
    EXPECT_EQ(logsearch::data(log, "position"), "-3");
    EXPECT_TRUE(logsearch::hasData(log, "WindowsError"));
    Logger relative;
    EXPECT_FALSE(h.seekRelative(-100, &relative));
    EXPECT_EQ(logsearch::errors(relative),
              std::vector<std::string>{"Failed to SetFilePointer to relative file position"});
    EXPECT_EQ(logsearch::data(relative, "position"), "-100");
    EXPECT_TRUE(h.isOpen());  // a failed seek leaves the handle open
}

TEST(QuiverHandle, WithoutAHandleEveryOperationFails) {
    QuiverHandle h;
    Logger log;
    char buffer[4];
    uint32_t got = 9;
    bool eof = true;
    EXPECT_FALSE(h.isOpen());
    EXPECT_EQ(h.getPosition(&log), -1);
    EXPECT_FALSE(h.seekAbsolute(0, &log));
    EXPECT_FALSE(h.seekRelative(0, &log));
    EXPECT_EQ(h.getFileSize32(&log), 0xFFFFFFFFu);
    EXPECT_EQ(h.getFileSize64(&log), -1);
    FileTimeValue a, b, c;
    EXPECT_FALSE(h.getFileTimes(a, b, c));
    EXPECT_TRUE(logsearch::errors(log).empty());  // those write no text

    EXPECT_FALSE(h.readChunk(buffer, 4, got, eof, &log));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(eof);
    EXPECT_FALSE(h.readChunk(nullptr, 4, got, eof, &log));
    EXPECT_FALSE(h.readBytes(nullptr, 4, got, eof, &log));
    EXPECT_FALSE(h.writeBytes("x", 1, nullptr, &log));
    EXPECT_FALSE(h.writeBytes("x", 0, nullptr, &log));
    EXPECT_FALSE(h.setFileTime(FileTimeValue(), &log));
    EXPECT_EQ(
        logsearch::errors(log),
        (std::vector<std::string>{"No file is open.", "NULL buf or bufSize", "NULL buf pointer.",
                                  "Failed to write because file is not open.",
                                  "Failed to write because file is not open.",
                                  "Cannot set file time because file is not open."}));
    h.close();
    h.close();
}

TEST(QuiverHandle, FailedWriteIsLoggedWithTheSystemError) {
    TempDir dir;
    writeFile(dir / "f", "abc");
    QuiverHandle h;
    openRead(dir / "f", h);  // a handle without write access
    Logger log;
    uint64_t written = 5;
    EXPECT_FALSE(h.writeBytes("xyz", 3, &written, &log));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(logsearch::hasContext(log, "WriteFileError"));
    EXPECT_EQ(logsearch::data(log, "WindowsErrorCode"), "0x5");
    EXPECT_TRUE(h.isOpen());
}

TEST(QuiverHandle, TakeFromMovesTheHandle) {
    TempDir dir;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    QuiverHandle a, b;
    openRead(dir / "a", a);
    openRead(dir / "b", b);
    a.takeFrom(b);
    EXPECT_FALSE(b.isOpen());
    char c;
    uint32_t got;
    bool eof;
    ASSERT_TRUE(a.readChunk(&c, 1, got, eof, nullptr));
    EXPECT_EQ(c, 'B');
    a.takeFrom(a);
    EXPECT_TRUE(a.isOpen());
}

TEST(QuiverHandle, SizeJustBelow4GiBIsValid) {
    TempDir dir;
    const int64_t size = 0xFFFFFFFFLL;
    {
        QuiverHandle h;
        openWrite(dir / "sparse", h);
        ASSERT_TRUE(h.seekAbsolute(size - 1, nullptr));
        ASSERT_TRUE(h.writeBytes("z", 1, nullptr, nullptr));
        EXPECT_EQ(h.getPosition(nullptr), size);  // all ones in its low 32 bits
    }
    QuiverHandle h;
    openRead(dir / "sparse", h);
    EXPECT_EQ(h.getFileSize64(nullptr), size);
    EXPECT_EQ(h.getFileSize32(nullptr), 0xFFFFFFFFu);
    ASSERT_TRUE(h.seekRelative(1, nullptr));  // past the end is allowed
    EXPECT_EQ(h.getFileSize32(nullptr), 0xFFFFFFFFu);
}

}  // namespace
