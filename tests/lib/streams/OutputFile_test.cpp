/*
 * Exercises OutputFile on temporary files: writes at a seekable position, the size and byte
 * counters, open modes, restart, describe, taking over an open handle, aborts through a progress
 * monitor, and setting the file time. createOutputFile truncates an existing file and returns null
 * when it cannot create one. size() reports how far the file extends, while bytesWritten() totals
 * every byte passed to write, overwrites included.
 */
#include "streams/OutputFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StreamsTestSupport.h"
#include "TempDir.h"
#include "platform/FileOpen.h"
#include "platform/FileTimeValue.h"
#include "text/StringBuffer.h"

using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

// Builds the XString path and owns whatever the factory returns, which is null on failure.
std::unique_ptr<OutputFile> create(const std::filesystem::path& p, LogBase* log = nullptr) {
    XString path;
    setPath(path, p);
    return std::unique_ptr<OutputFile>(OutputFile::createOutputFile(path, log));
}

TEST(OutputFile, WritesCountPositionAndSize) {
    TempDir dir;
    writeFile(dir / "o.bin", "old content that goes away");
    auto out = create(dir / "o.bin");
    ASSERT_TRUE(out);
    // Two items of 2 bytes write all of "abcd" and return the item count, 2.
    EXPECT_EQ(out->write("abcd", 2, 2, nullptr), 2u);
    EXPECT_EQ(out->write("efgh", 1, 4, nullptr), 4u);
    EXPECT_EQ(out->currentPosition(), 8u);
    ASSERT_TRUE(out->seekAbsolute(2, nullptr));
    EXPECT_EQ(out->write("XY", 1, 2, nullptr), 2u);
    EXPECT_EQ(out->size(), 8u);
    // 4 + 4 + 2 bytes were written in all, though the overwrite leaves the file at 8 bytes.
    EXPECT_EQ(out->bytesWritten(), 10u);
    ASSERT_TRUE(out->moveToEnd(nullptr));
    EXPECT_EQ(out->currentPosition(), 8u);
    EXPECT_EQ(out->write("x", 1, 0, nullptr), 0u);
    EXPECT_EQ(out->write(nullptr, 1, 1, nullptr), 0u);
    out->close();
    EXPECT_FALSE(out->isOpen());
    // The old, longer content is gone, so creating the file truncated it.
    EXPECT_EQ(readFile(dir / "o.bin"), "abXYefgh");
}

TEST(OutputFile, OpenModesCreateOrAppend) {
    TempDir dir;
    writeFile(dir / "a.txt", "one,");
    XString path;
    setPath(path, dir / "a.txt");
    for (int mode : {int(OutputFile::kAppendShared), 3}) {  // 3: plain append
        bool opened = false;
        // Each OutputFile goes out of scope before the file is read back, so both appends are on
        // disk.
        OutputFile out(path, mode, opened, nullptr);
        ASSERT_TRUE(opened) << mode;
        EXPECT_EQ(out.write("more,", 1, 5, nullptr), 5u);
    }
    EXPECT_EQ(readFile(dir / "a.txt"), "one,more,more,");
    bool opened = false;
    {
        OutputFile out(path, OutputFile::kCreate, opened, nullptr);
        ASSERT_TRUE(opened);
        out.write("new", 1, 3, nullptr);
    }
    // kCreate replaces the earlier content entirely.
    EXPECT_EQ(readFile(dir / "a.txt"), "new");
    EXPECT_FALSE(create(dir / "no-such-dir" / "x.bin"));
}

TEST(OutputFile, RestartEmptiesTheFile) {
    TempDir dir;
    auto out = create(dir / "r.bin");
    ASSERT_TRUE(out);
    out->write("abcdef", 1, 6, nullptr);
    // restart truncates the file and zeroes both the position and bytesWritten.
    ASSERT_TRUE(out->restart(nullptr));
    EXPECT_EQ(out->currentPosition(), 0u);
    EXPECT_EQ(out->bytesWritten(), 0u);
    out->write("xy", 1, 2, nullptr);
    out->close();
    EXPECT_EQ(readFile(dir / "r.bin"), "xy");
}

TEST(OutputFile, DescribeNamesThePath) {
    TempDir dir;
    auto out = create(dir / "d.bin");
    ASSERT_TRUE(out);
    StringBuffer text;
    out->describe(text);
    XString path;
    setPath(path, dir / "d.bin");
    EXPECT_EQ(std::string(text.getString()), std::string("file: ") + path.getUtf8());
    out->close();  // it holds the file exclusively

    QuiverHandle handle;
    int kind = 0;
    ASSERT_TRUE(openForRead(path, handle, kind, nullptr));
    XString none;
    // Construction takes over the open handle; with an empty path, describe gives only "file".
    OutputFile adopted(handle, none);
    EXPECT_FALSE(handle.isOpen());  // taken over
    EXPECT_TRUE(adopted.isOpen());
    adopted.describe(text);
    EXPECT_STREQ(text.getString(), "file");
}

TEST(OutputFile, AbortBeforeWritingWritesNothing) {
    TempDir dir;
    auto out = create(dir / "m.bin");
    RecordingCallback cb;
    cb.abortAtPercent = 50;
    ProgressMonitor monitor(&cb);
    // 50 percent of 10 is 5 bytes: the first 4 bytes stay below it, while the second write would
    // bring the count to 8, so it writes none of its bytes and returns 0.
    monitor.setTotal(10);
    RecordingLog log;
    EXPECT_EQ(out->write("abcd", 1, 4, &monitor, &log), 4u);
    EXPECT_EQ(out->write("efgh", 1, 4, &monitor, &log), 0u);
    EXPECT_TRUE(log.hasInfo("Aborted by application."));
    out->close();
    EXPECT_EQ(readFile(dir / "m.bin"), "abcd");
}

TEST(OutputFile, FileTimeWithoutHandleOrPath) {
    TempDir dir;
    auto out = create(dir / "t.bin");
    FileTimeValue when;
    // A default FileTimeValue can be applied while the file is open.
    EXPECT_TRUE(out->setFileTime(when, nullptr));
    QuiverHandle none;
    XString empty;
    OutputFile pathless(none, empty);
    RecordingLog log;
    // With no open handle and an empty path, there is nothing to set the time on, so the call
    // fails with the logged text.
    EXPECT_FALSE(pathless.setFileTime(when, &log));
    EXPECT_TRUE(log.hasError("Cannot set file time because output file path is empty. (1a)"));
}

}  // namespace
