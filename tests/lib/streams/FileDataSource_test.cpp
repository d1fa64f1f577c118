/*
 * Exercises FileDataSource over real temporary files: chunked reads to the end, argument checks,
 * signature scanning, seeks, and aborts through a progress monitor. A source opened by path owns
 * its handle and releases it once the end is reached, after which size and position both read as
 * -1. A source given a borrowed handle through attachHandle with false leaves that handle open and
 * refuses backward seeks. Once a source has ended, getNextChunk succeeds with zero bytes while
 * readNextChunk fails.
 */
#include "streams/FileDataSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "StreamsTestSupport.h"
#include "TempDir.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "text/XString.h"

using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

// Random bytes of length n from the given seed, as a string for writeFile and for comparisons.
std::string bytesString(size_t n, unsigned seed) {
    auto v = streams_test::randomBytes(n, seed);
    return std::string(v.begin(), v.end());
}

// Opens by path without a log, and returns null when the file cannot be opened, as the
// missing-file case shows.
FileDataSource* openSource(const std::filesystem::path& p) {
    return FileDataSource::openFileDataSource(utf8(p).c_str(), nullptr);
}

// 150,000 bytes read in 70,000-byte chunks arrive as 70,000, 70,000 and then 10,000 before
// endOfStream turns true.
TEST(FileDataSource, ReadsToTheEndThenReleasesTheFile) {
    TempDir dir;
    std::string content = bytesString(150000, 1);
    writeFile(dir / "f.bin", content);
    std::unique_ptr<FileDataSource> src(openSource(dir / "f.bin"));
    ASSERT_TRUE(src);
    EXPECT_EQ(src->getFileSize(), 150000);
    std::string got;
    std::vector<char> buf(70000);
    uint32_t n = 0;
    while (!src->endOfStream()) {
        ASSERT_TRUE(src->getNextChunk(buf.data(), 70000, &n, nullptr));
        got.append(buf.data(), n);
    }
    EXPECT_EQ(got, content);
    EXPECT_EQ(src->totalBytesRead(), 150000u);
    EXPECT_TRUE(src->getNextChunk(buf.data(), 10, &n, nullptr));  // ended: 0 bytes, success
    EXPECT_EQ(n, 0u);
    // Unlike getNextChunk, readNextChunk fails on a source that has already ended.
    EXPECT_FALSE(src->readNextChunk(buf.data(), 10, &n, nullptr));
    // Both read -1 because the source let go of the file when it reached the end.
    EXPECT_EQ(src->getFileSize(), -1);
    EXPECT_EQ(src->currentPosition(), -1);
}

// The first readNextChunk returns all 10 bytes without flagging the end; only the next call, which
// reads nothing, fails and sets endOfStream.
TEST(FileDataSource, ReadNextChunkDeliversTheLastBytesBeforeFailing) {
    TempDir dir;
    writeFile(dir / "f.bin", "0123456789");
    std::unique_ptr<FileDataSource> src(openSource(dir / "f.bin"));
    ASSERT_TRUE(src);
    char buf[16];
    uint32_t n = 0;
    ASSERT_TRUE(src->readNextChunk(buf, 16, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_FALSE(src->endOfStream());
    EXPECT_FALSE(src->readNextChunk(buf, 16, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(src->endOfStream());
}

TEST(FileDataSource, BadArgumentsAndOpenFailure) {
    TempDir dir;
    writeFile(dir / "f.bin", "abc");
    std::unique_ptr<FileDataSource> src(openSource(dir / "f.bin"));
    ASSERT_TRUE(src);
    RecordingLog log;
    char buf[4];
    // Starts at 9 so the test can see n being zeroed even when the call fails.
    uint32_t n = 9;
    EXPECT_FALSE(src->getNextChunk(buf, 0, &n, &log));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(src->getNextChunk(nullptr, 4, &n, &log));
    // Both argument errors are logged in the order the calls were made.
    EXPECT_EQ(log.errors, (std::vector<std::string>{"zero-size buffer passed to get-next-chunk.",
                                                    "NULL buffer passed to get-next-chunk."}));
    EXPECT_EQ(openSource(dir / "missing.bin"), nullptr);
}

TEST(FileDataSource, ScanFindsASignatureAcrossTheWindowBoundary) {
    TempDir dir;
    const uint32_t kSig = 0x04034B50;  // "PK\3\4"
    // Offsets 0 and 45,000 cover the start and a later spot, while 19,997 and 19,998 place the
    // four signature bytes across offset 20,000.
    for (size_t at : {size_t(0), size_t(19997), size_t(19998), size_t(45000)}) {
        std::string content(at, 'x');
        content +=
            "PK\x03\x04"
            "after";
        content += std::string(100, 'y');
        writeFile(dir / "s.bin", content);
        std::unique_ptr<FileDataSource> src(openSource(dir / "s.bin"));
        ASSERT_TRUE(src);
        // Starts at 99 so the test can see the scan overwrite it with the number of bytes skipped.
        uint64_t skipped = 99;
        ASSERT_TRUE(src->scanForSignature(kSig, skipped, nullptr)) << at;
        EXPECT_EQ(skipped, at);
        char buf[5];
        uint32_t n = 0;
        // The scan leaves the source just past the signature, so the next read gets "after".
        ASSERT_TRUE(src->getNextChunk(buf, 5, &n, nullptr));
        EXPECT_EQ(std::string(buf, n), "after") << at;
        EXPECT_EQ(src->totalBytesRead(), 5u);  // the scan's reads are not counted
    }
    // Three bytes are shorter than the four-byte signature, so the scan fails.
    writeFile(dir / "short.bin", "PK\x03");
    std::unique_ptr<FileDataSource> src(openSource(dir / "short.bin"));
    uint64_t skipped = 0;
    EXPECT_FALSE(src->scanForSignature(kSig, skipped, nullptr));
    // 50,000 bytes without a single signature make the scan fail after searching the whole file.
    writeFile(dir / "none.bin", std::string(50000, 'z'));
    src.reset(openSource(dir / "none.bin"));
    EXPECT_FALSE(src->scanForSignature(kSig, skipped, nullptr));
}

TEST(FileDataSource, SeeksBackwardOnlyWithAnOwnedHandle) {
    TempDir dir;
    writeFile(dir / "f.bin", "0123456789abcdef");
    char buf[4];
    uint32_t n = 0;
    {
        // Opened by path: a backward seek reopens the file at the same place.
        std::unique_ptr<FileDataSource> src(openSource(dir / "f.bin"));
        ASSERT_TRUE(src->getNextChunk(buf, 4, &n, nullptr));
        // After reading 4 bytes, a forward seek of 6 reaches 10 and the backward seek of 3 lands
        // on 7.
        ASSERT_TRUE(src->seekRelative(6, nullptr));
        ASSERT_TRUE(src->seekRelative(-3, nullptr));
        EXPECT_EQ(src->currentPosition(), 7);
        ASSERT_TRUE(src->getNextChunk(buf, 4, &n, nullptr));
        EXPECT_EQ(std::string(buf, 4), "789a");
        // rewind goes back to 0; after reading 2, discarding 8 moves from 2 to 10, where "ab"
        // starts.
        src->rewind();
        ASSERT_TRUE(src->getNextChunk(buf, 2, &n, nullptr));
        EXPECT_EQ(std::string(buf, 2), "01");
        EXPECT_TRUE(src->discardBytes(8, nullptr));
        ASSERT_TRUE(src->getNextChunk(buf, 2, &n, nullptr));
        EXPECT_EQ(std::string(buf, 2), "ab");
    }
    {
        XString path;
        setPath(path, dir / "f.bin");
        QuiverHandle handle;
        int kind = 0;
        ASSERT_TRUE(openForRead(path, handle, kind, nullptr));
        FileDataSource src;
        // false marks the handle as borrowed, not owned by the source.
        src.attachHandle(&handle, false);
        RecordingLog log;
        EXPECT_FALSE(src.seekRelative(-1, &log));
        EXPECT_TRUE(log.hasError("Cannot seek relative on non-owned file handle"));
        // Forward seeks still work on a borrowed handle: from 0 to 5, so the read gets "5678".
        ASSERT_TRUE(src.seekRelative(5, &log));
        ASSERT_TRUE(src.getNextChunk(buf, 4, &n, nullptr));
        EXPECT_EQ(std::string(buf, 4), "5678");
        ASSERT_TRUE(src.getNextChunk(buf, 4, &n, nullptr));
        ASSERT_TRUE(src.getNextChunk(buf, 4, &n, nullptr));  // reaches the end: forgotten
        ASSERT_TRUE(src.endOfStream());
        EXPECT_TRUE(handle.isOpen());  // a borrowed handle is left to its owner
        // After reaching the end the source no longer holds the handle, so even a forward seek
        // fails with the closed-file text.
        EXPECT_FALSE(src.seekRelative(1, &log));
        EXPECT_TRUE(log.hasError("Cannot fseek relative, file already closed."));
    }
}

// An abort at 10 percent of 1,000 is 100 bytes; the 200-byte read passes it, yet all 200 bytes are
// delivered and counted before the call reports failure.
TEST(FileDataSource, AbortDuringReadFailsAfterDelivering) {
    TempDir dir;
    writeFile(dir / "f.bin", bytesString(1000, 2));
    std::unique_ptr<FileDataSource> src(openSource(dir / "f.bin"));
    RecordingCallback cb;
    cb.abortAtPercent = 10;
    ProgressMonitor monitor(&cb);
    monitor.setTotal(1000);
    src->setProgressMonitor(&monitor);
    RecordingLog log;
    char buf[200];
    uint32_t n = 0;
    EXPECT_FALSE(src->getNextChunk(buf, 200, &n, &log));
    EXPECT_EQ(n, 200u);
    EXPECT_EQ(src->totalBytesRead(), 200u);
    EXPECT_TRUE(log.hasInfo("Aborted by application"));
}

}  // namespace
