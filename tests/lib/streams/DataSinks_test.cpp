#include "streams/DataSinks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "StreamsTestSupport.h"
#include "base/DataBuffer.h"
#include "crypto/ZipCRC.h"
#include "streams/OutputDataBuffer.h"

namespace {

TEST(StreamingBuffer, WrapsAroundInTwoSegments) {
    uint8_t *first, *second;
    uint32_t firstLength, secondLength;
    StreamingBuffer ring;
    ASSERT_TRUE(ring.initBuffer(8));
    EXPECT_EQ(ring.appendBytes("123456789", 9), 8u);  // only the free space
    ring.readableSegments(first, firstLength, second, secondLength);
    EXPECT_EQ(firstLength, 8u);
    EXPECT_EQ(secondLength, 0u);

    StreamingBuffer exact;
    ASSERT_TRUE(exact.initBuffer(8));
    exact.appendBytes("xxxxx", 5);
    exact.consumeBytes(5);
    exact.appendBytes("ABCDEF", 6);  // six bytes from index 5
    exact.readableSegments(first, firstLength, second, secondLength);
    ASSERT_EQ(firstLength, 3u);
    ASSERT_EQ(secondLength, 3u);
    EXPECT_EQ(0, std::memcmp(first, "ABC", 3));
    EXPECT_EQ(0, std::memcmp(second, "DEF", 3));
    EXPECT_EQ(exact.freeSpace(), 2u);
    exact.consumeBytes(100);  // drops only what is held
    EXPECT_EQ(exact.count(), 0u);
    EXPECT_EQ(exact.totalConsumed(), 11u);
    EXPECT_FALSE(exact.initBuffer(0));
}

TEST(MemoryDataSink, TakesOnlyItsFreeSpace) {
    MemoryDataSink sink;
    ASSERT_TRUE(sink.buffer().initBuffer(10));
    sink.setComputeCrc(true);
    uint32_t space = 0;
    EXPECT_TRUE(sink.spaceAvailable(space));
    EXPECT_EQ(space, 10u);
    const char* text = "abcdefghijklmnopqrstuvwxy";
    EXPECT_FALSE(sink.writeChunk(text, 25, nullptr));
    EXPECT_EQ(sink.totalWritten(), 10u);
    EXPECT_EQ(sink.pendingBytes(), 10u);
    EXPECT_EQ(sink.getCrc(), crc32Buffer(text, 10));  // only the accepted bytes
    EXPECT_FALSE(sink.spaceAvailable(space));
    EXPECT_EQ(space, 0u);
    EXPECT_TRUE(sink.writeChunk(nullptr, 0, nullptr));
}

TEST(OutputSink, WritesToTheOutputAndRemembersAShortWrite) {
    DataBuffer target;
    OutputDataBuffer out(&target);
    OutputSink sink(&out);
    sink.setComputeCrc(true);
    ProgressMonitor monitor;
    monitor.setTotal(100);
    sink.setProgressMonitor(&monitor);
    EXPECT_TRUE(sink.writeChunk("hello", 5, nullptr));
    EXPECT_TRUE(sink.writeChunk("x", 0, nullptr));
    EXPECT_FALSE(sink.writeChunk(nullptr, 3, nullptr));
    EXPECT_EQ(sink.totalWritten(), 5u);
    EXPECT_EQ(sink.getCrc(), crc32Buffer("hello", 5));
    EXPECT_EQ(monitor.done(), 5);
    EXPECT_FALSE(sink.writeFailed());

    class Refusing : public Output {
    public:
        using Output::write;
        uint32_t write(const void*, uint32_t, uint32_t count, ProgressMonitor*, LogBase*) override {
            return count - 1;
        }
    } refusing;
    OutputSink failing(&refusing);
    EXPECT_FALSE(failing.writeChunk("abc", 3, nullptr));
    EXPECT_TRUE(failing.writeFailed());
    EXPECT_FALSE(failing.writeChunk("abc", 3, nullptr));  // the output was forgotten
    EXPECT_EQ(failing.totalWritten(), 0u);
}

TEST(DataBufferSink, AppendsAndReportsAFailedGrowth) {
    DataBuffer target;
    DataBufferSink sink(&target);
    EXPECT_TRUE(sink.writeChunk("abc", 3, nullptr));
    EXPECT_TRUE(sink.writeChunk("de", 2, nullptr));
    ASSERT_EQ(target.getSize(), 5u);
    EXPECT_EQ(0, std::memcmp(target.getData(), "abcde", 5));
    uint32_t space = 0;
    EXPECT_TRUE(sink.spaceAvailable(space));
    EXPECT_EQ(space, 2147483647u);
    DataBufferSink none(nullptr);
    EXPECT_FALSE(none.writeChunk("a", 1, nullptr));
}

TEST(NullDataSink, CountsAndChecksums) {
    NullDataSink sink;
    sink.setComputeCrc(true);
    EXPECT_TRUE(sink.writeChunk("12345", 5, nullptr));
    EXPECT_TRUE(sink.writeChunk("6789", 4, nullptr));
    EXPECT_EQ(sink.totalWritten(), 9u);
    EXPECT_EQ(sink.getCrc(), 0xCBF43926u);  // the CRC-32 check value
    uint32_t space = 0;
    EXPECT_TRUE(sink.spaceAvailable(space));
    EXPECT_EQ(space, 999999999u);
    EXPECT_FALSE(sink.isFinished());
    sink.markFinished();
    EXPECT_TRUE(sink.isFinished());
}

}  // namespace
