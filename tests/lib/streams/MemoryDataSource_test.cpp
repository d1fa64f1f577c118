/*
 * Exercises MemoryDataSource over fixed blocks, along with the DataSource base class and its
 * copyToOutput. Reads advance a position, and seeks clamp that position to between 0 and the
 * block's size while still returning true. A getNextChunk at the end fails with zero bytes. A
 * monitor set with setProgressMonitor, or passed to copyToOutput, aborts only after the current
 * chunk is delivered. The base DataSource acts as an empty, ended source, and its discardBytes
 * reads and drops when a subclass supplies only getNextChunk and endOfStream.
 */
#include "streams/MemoryDataSource.h"

#include <gtest/gtest.h>

#include <cstring>

#include "StreamsTestSupport.h"
#include "base/DataBuffer.h"
#include "streams/OutputDataBuffer.h"

using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

// Each byte equals its index, so a value shows which position it came from.
const uint8_t kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(MemoryDataSource, ReadsInChunksAndFailsAtItsEnd) {
    MemoryDataSource src(kTen, 10);
    uint8_t buf[8];
    uint32_t n = 99;
    EXPECT_FALSE(src.endOfStream());
    ASSERT_TRUE(src.getNextChunk(buf, 8, &n, nullptr));
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(0, std::memcmp(buf, kTen, 8));
    // readNextChunk succeeds on the last 2 bytes, and only then does endOfStream turn true.
    ASSERT_TRUE(src.readNextChunk(buf, 8, &n, nullptr));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buf[1], 9);
    EXPECT_TRUE(src.endOfStream());
    // At the end getNextChunk fails and zeroes n, while totalBytesRead keeps the full 10.
    EXPECT_FALSE(src.getNextChunk(buf, 8, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(src.totalBytesRead(), 10u);
}

TEST(MemoryDataSource, WholeBlockIsHandedOutOnlyFromTheStart) {
    uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    MemoryDataSource src(block, 6);
    uint32_t n = 0;
    // The read targets the block's own memory: asking for all 6 bytes works from position 0, but
    // fails with n zeroed once the position has moved to 1.
    ASSERT_TRUE(src.getNextChunk(block, 6, &n, nullptr));
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(src.totalBytesRead(), 6u);
    src.seekAbsolute(1, nullptr);
    EXPECT_FALSE(src.getNextChunk(block, 6, &n, nullptr));
    EXPECT_EQ(n, 0u);
}

TEST(MemoryDataSource, NullBufferIsNotWrittenTo) {
    MemoryDataSource src(kTen, 10);
    uint32_t n = 7;
    // A null buffer fails, zeroes n and leaves the position at 0.
    EXPECT_FALSE(src.getNextChunk(nullptr, 4, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(src.currentPosition(), 0);
}

TEST(MemoryDataSource, SeeksClampToTheBlock) {
    struct Case {
        int64_t start;
        bool relative;
        int64_t arg;
        int64_t expect;
    } cases[] = {
        {3, true, -5, 0},   {3, true, 4, 7},   {3, true, 100, 10},
        {3, false, 20, 10}, {3, false, -1, 0}, {0, false, 10, 10},
    };
    for (const auto& c : cases) {
        MemoryDataSource src(kTen, 10);
        src.seekAbsolute(c.start, nullptr);
        // Seeks report success even when they clamp.
        EXPECT_TRUE(c.relative ? src.seekRelative(c.arg, nullptr)
                               : src.seekAbsolute(c.arg, nullptr));
        EXPECT_EQ(src.currentPosition(), c.expect)
            << c.start << (c.relative ? " + " : " -> ") << c.arg;
    }
    MemoryDataSource src(kTen, 10);
    // Discarding on a memory source moves the position as a forward seek would.
    EXPECT_TRUE(src.discardBytes(4, nullptr));
    EXPECT_EQ(src.currentPosition(), 4);
    src.rewind();
    EXPECT_EQ(src.currentPosition(), 0);
}

TEST(MemoryDataSource, ScanForSignature) {
    // Two filler bytes, the signature at offsets 2 to 5, then 'z', 'P', 'K' with no complete
    // second signature.
    const uint8_t data[] = {'x', 'y', 'P', 'K', 3, 4, 'z', 'P', 'K'};
    MemoryDataSource src(data, sizeof data);
    uint64_t skipped = 99;
    ASSERT_TRUE(src.scanForSignature(0x04034B50, skipped, nullptr));
    EXPECT_EQ(skipped, 2u);
    EXPECT_EQ(src.currentPosition(), 6);  // just after the signature
    // Three bytes remain after the first match, too few for a signature.
    EXPECT_FALSE(src.scanForSignature(0x04034B50, skipped, nullptr));
    EXPECT_EQ(skipped, 0u);  // fewer than 4 bytes left: stops where the search ended

    // A block that begins with the signature gives a skip count of 0.
    MemoryDataSource atStart(data + 2, 4);
    ASSERT_TRUE(atStart.scanForSignature(0x04034B50, skipped, nullptr));
    EXPECT_EQ(skipped, 0u);

    MemoryDataSource tooShort(data, 3);
    EXPECT_FALSE(tooShort.scanForSignature(0x04034B50, skipped, nullptr));
}

// 50 percent of 10 is 5 bytes, so this 5-byte read hits the abort but still delivers and counts
// its bytes, and the monitor stays marked aborted.
TEST(MemoryDataSource, AbortDuringReadDeliversTheBytesAndFails) {
    RecordingCallback cb;
    cb.abortAtPercent = 50;
    ProgressMonitor monitor(&cb);
    monitor.setTotal(10);
    MemoryDataSource src(kTen, 10);
    src.setProgressMonitor(&monitor);
    RecordingLog log;
    uint8_t buf[5];
    uint32_t n = 0;
    EXPECT_FALSE(src.getNextChunk(buf, 5, &n, &log));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(src.totalBytesRead(), 5u);
    EXPECT_TRUE(log.hasInfo("Aborted by application"));
    EXPECT_TRUE(monitor.isAborted());
}

TEST(DataSourceBase, DiscardBytesReadsAndDrops) {
    // A source that cannot seek: the base class reads and drops.
    class Unseekable : public DataSource {
    public:
        // m_bytes is declared before m_inner, so the zeroed array exists before the inner source
        // is built over it.
        explicit Unseekable(uint32_t size) : m_inner(m_bytes, size) {}
        bool getNextChunk(void* b, uint32_t max, uint32_t* got, LogBase* log) override {
            return m_inner.getNextChunk(b, max, got, log);
        }
        bool endOfStream() override { return m_inner.endOfStream(); }
        int64_t position() { return m_inner.currentPosition(); }

    private:
        uint8_t m_bytes[50000] = {};
        MemoryDataSource m_inner;
    };
    Unseekable src(50000);
    // With no seek of its own, the base class reads 45,000 of the 50,000 bytes and drops them.
    EXPECT_TRUE(src.discardBytes(45000, nullptr));
    EXPECT_EQ(src.position(), 45000);
    // Only 5,000 bytes remain; asking for 10,000 still returns true and leaves the stream ended.
    EXPECT_TRUE(src.discardBytes(10000, nullptr));  // running out first is success
    EXPECT_TRUE(src.endOfStream());
}

TEST(DataSourceBase, BaseIsAnEndedSource) {
    DataSource base;
    uint8_t b[4];
    uint32_t n = 5;
    uint64_t skipped = 3;
    // The base source yields nothing: the read fails and zeroes n, seeks fail, and the scan fails
    // and zeroes skipped.
    EXPECT_FALSE(base.getNextChunk(b, 4, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(base.endOfStream());
    EXPECT_FALSE(base.seekAbsolute(0, nullptr));
    EXPECT_FALSE(base.scanForSignature(1, skipped, nullptr));
    EXPECT_EQ(skipped, 0u);
}

TEST(DataSourceCopy, CopiesEverythingAcrossChunks) {
    // 65,000 bytes take more than one chunk, and the monitor's done count must reach the full
    // total.
    auto data = streams_test::randomBytes(65000, 7);
    MemoryDataSource src(data.data(), static_cast<uint32_t>(data.size()));
    DataBuffer out;
    OutputDataBuffer output(&out);
    ProgressMonitor monitor;
    monitor.setTotal(65000);
    ASSERT_TRUE(src.copyToOutput(&output, &monitor, nullptr));
    ASSERT_EQ(out.getSize(), data.size());
    EXPECT_EQ(0, std::memcmp(out.getData(), data.data(), data.size()));
    EXPECT_EQ(monitor.done(), 65000);
}

TEST(DataSourceCopy, AbortAndShortWriteFailWithTheirTexts) {
    auto data = streams_test::randomBytes(50000, 8);
    {
        RecordingCallback cb;
        // 1 percent of 50,000 is 500 bytes, so the abort shows up at the check after the first
        // 20,000-byte chunk.
        cb.abortAtPercent = 1;
        ProgressMonitor monitor(&cb);
        monitor.setTotal(50000);
        MemoryDataSource src(data.data(), 50000);
        Output discard;
        RecordingLog log;
        EXPECT_FALSE(src.copyToOutput(&discard, &monitor, &log));
        EXPECT_TRUE(log.hasError("Copy-to-output aborted in application event callback."));
        EXPECT_EQ(src.totalBytesRead(), 20000u);  // stopped after the first chunk
    }
    {
        // An output that takes nothing.
        class Refusing : public Output {
        public:
            using Output::write;
            // Accepting zero items makes copyToOutput treat the write as short and fail.
            uint32_t write(const void*, uint32_t, uint32_t, ProgressMonitor*, LogBase*) override {
                return 0;
            }
        } refusing;
        MemoryDataSource src(data.data(), 50000);
        RecordingLog log;
        EXPECT_FALSE(src.copyToOutput(&refusing, nullptr, &log));
        EXPECT_TRUE(log.hasError("Failed to write data to output."));
    }
}

}  // namespace
