/*
 * Exercises OutputDataBuffer, an Output that writes into a caller's DataBuffer at a current
 * position, overwriting inside the content and extending past its end. Growth takes what the write
 * needs plus 8, then half again, truncated. A failed growth leaves the buffer as it was and sets a
 * failed state that rejects later writes. After setReroute, once a write would need more than the
 * given size (counting the extra 8), the content moves to a file, the buffer is emptied, and
 * writing continues in the file. write returns the number of items taken, not the number of bytes.
 */
#include "streams/OutputDataBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "AllocFailure.h"
#include "StreamsTestSupport.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "text/StringBuffer.h"

using streams_test::RecordingLog;

namespace {

TEST(OutputDataBuffer, GrowsByHalfAgainOfWhatIsNeededPlusEight) {
    DataBuffer target;
    OutputDataBuffer out(&target);
    const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // 3 items of 4 bytes: the return is 3 items while 12 bytes land in the buffer.
    EXPECT_EQ(out.write(twelve, 4, 3, nullptr), 3u);
    EXPECT_EQ(target.getSize(), 12u);
    EXPECT_EQ(target.capacity(), 30u);  // needed 12 + 8 = 20, grown by half
    EXPECT_EQ(0, std::memcmp(target.getData(), twelve, 12));
    EXPECT_EQ(out.write(twelve, 1, 10, nullptr), 10u);  // 22 + 8 = 30 fits
    EXPECT_EQ(target.capacity(), 30u);
    EXPECT_EQ(out.write(twelve, 1, 1, nullptr), 1u);  // 31 needed: 46
    // 31 × 1.5 is 46.5, truncated to 46.
    EXPECT_EQ(target.capacity(), 46u);
    EXPECT_EQ(out.currentPosition(), 23u);
}

TEST(OutputDataBuffer, AppendsAfterExistingContent) {
    DataBuffer target;
    // The starting position is the end of the existing content, so the write appends.
    target.append("hello", 5);
    OutputDataBuffer out(&target);
    EXPECT_EQ(out.write(" you", 1, 4, nullptr), 4u);
    ASSERT_EQ(target.getSize(), 9u);
    EXPECT_EQ(0, std::memcmp(target.getData(), "hello you", 9));
}

TEST(OutputDataBuffer, SeekBeyondTheEndFillsWithZeros) {
    DataBuffer target;
    OutputDataBuffer out(&target);
    // Seeking past the end of an empty buffer is allowed, and the gap is filled with zeros on the
    // next write.
    ASSERT_TRUE(out.seekAbsolute(10, nullptr));
    EXPECT_EQ(out.write("ab", 1, 2, nullptr), 2u);
    ASSERT_EQ(target.getSize(), 12u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(target.getData()[i], 0) << i;
    EXPECT_EQ(target.getData()[10], 'a');
    // Positions of 2^32 and above are rejected.
    EXPECT_FALSE(out.seekAbsolute(uint64_t(1) << 32, nullptr));
}

TEST(OutputDataBuffer, OverwritesInsideAndExtendsPastTheEnd) {
    DataBuffer target;
    target.append("abcdef", 6);
    OutputDataBuffer out(&target);
    ASSERT_TRUE(out.seekAbsolute(4, nullptr));
    // From position 4, "XYZ" overwrites "ef" and adds one byte, so the size becomes 7.
    EXPECT_EQ(out.write("XYZ", 1, 3, nullptr), 3u);
    ASSERT_EQ(target.getSize(), 7u);
    EXPECT_EQ(0, std::memcmp(target.getData(), "abcdXYZ", 7));
    ASSERT_TRUE(out.seekAbsolute(1, nullptr));
    // A write inside the content leaves the size unchanged.
    EXPECT_EQ(out.write("-", 1, 1, nullptr), 1u);
    EXPECT_EQ(0, std::memcmp(target.getData(), "a-cdXYZ", 7));
    EXPECT_EQ(target.getSize(), 7u);
    ASSERT_TRUE(out.moveToEnd(nullptr));
    EXPECT_EQ(out.currentPosition(), 7u);
}

TEST(OutputDataBuffer, EmptyWritesChangeNothing) {
    DataBuffer target;
    OutputDataBuffer out(&target);
    // A zero count, a zero item size and null data each return 0 and allocate nothing, so capacity
    // stays 0.
    EXPECT_EQ(out.write("x", 1, 0, nullptr), 0u);
    EXPECT_EQ(out.write("x", 0, 3, nullptr), 0u);
    EXPECT_EQ(out.write(nullptr, 1, 3, nullptr), 0u);
    EXPECT_EQ(target.getSize(), 0u);
    EXPECT_EQ(target.capacity(), 0u);
    // With no target buffer, writes take nothing and moveToEnd fails.
    OutputDataBuffer noTarget(nullptr);
    EXPECT_EQ(noTarget.write("x", 1, 1, nullptr), 0u);
    EXPECT_FALSE(noTarget.moveToEnd(nullptr));
}

TEST(OutputDataBuffer, FailedGrowthKeepsWhatWasWrittenAndStaysFailed) {
    DataBuffer target;
    OutputDataBuffer out(&target);
    ASSERT_EQ(out.write("abc", 1, 3, nullptr), 3u);
    RecordingLog log;
    auto big = streams_test::randomBytes(1000, 1);
    {
        AllocFailure fail;
        EXPECT_EQ(out.write(big.data(), 1, 1000, &log), 0u);
    }
    EXPECT_TRUE(out.hasFailed());
    EXPECT_TRUE(log.hasError("Failed to allocate memory for output data buffer."));
    // At position 3, 1,000 bytes need 3 + 1,000 + 8 = 1,011, and half again is 1,516.5, truncated
    // to 1,516; all of these are logged.
    for (const char* item : {"ensureSz0=1011", "ensureSz=1516", "m_idx=3", "size=1", "count=1000"})
        EXPECT_TRUE(log.hasData(item)) << item;
    // The failed growth keeps the three bytes already written.
    ASSERT_EQ(target.getSize(), 3u);
    EXPECT_EQ(0, std::memcmp(target.getData(), "abc", 3));
    EXPECT_EQ(out.write("d", 1, 1, nullptr), 0u);  // no more writes once failed
}

TEST(OutputDataBuffer, RestartDescribeAndContent) {
    DataBuffer target;
    OutputDataBuffer out(&target);
    out.write("abc", 1, 3, nullptr);
    DataBuffer copy;
    // appendContentTo copies the content into another buffer without emptying the target.
    out.appendContentTo(copy);
    EXPECT_EQ(copy.getSize(), 3u);
    EXPECT_EQ(out.getDataBuffer(), &target);
    StringBuffer text;
    out.describe(text);
    EXPECT_STREQ(text.getString(), "memory");
    // restart empties the target and sets the position back to 0.
    ASSERT_TRUE(out.restart(nullptr));
    EXPECT_EQ(target.getSize(), 0u);
    EXPECT_EQ(out.currentPosition(), 0u);
    ASSERT_TRUE(out.reserve(500));
    EXPECT_GE(target.capacity(), 500u);

    Output base;
    base.describe(text);
    EXPECT_STREQ(text.getString(), "unknown");
    // The base Output describes itself as "unknown" and reports every item taken while storing
    // nothing, which is why the other tests use it as a discard sink.
    EXPECT_EQ(base.write("abc", 1, 3, nullptr), 3u);
}

}  // namespace

namespace {

TEST(OutputDataBufferReroute, MovesToTheFileOnceTheSizeIsCrossed) {
    TempDir dir;
    XString path;
    setPath(path, dir / "reroute.bin");
    DataBuffer target;
    std::string first(60, 'a'), second(60, 'b'), third(5, 'c');
    {
        OutputDataBuffer out(&target);
        out.setReroute(100, path);
        RecordingLog log;
        // 60 + 8 = 68 fits under 100, so the first write stays in memory.
        EXPECT_EQ(out.write(first.data(), 1, 60, &log), 60u);
        EXPECT_FALSE(out.isRerouted());
        EXPECT_EQ(target.getSize(), 60u);
        EXPECT_EQ(out.write(second.data(), 1, 60, &log), 60u);  // 60 + 60 + 8 > 100
        EXPECT_TRUE(out.isRerouted());
        EXPECT_EQ(target.getSize(), 0u);
        EXPECT_TRUE(log.hasInfo("Rerouting in-memory output to file because of size."));
        EXPECT_TRUE(log.hasData("rerouteSize=100"));
        // One 5-byte item returns 1, and the position counts the file's bytes: 60 + 60 + 5 = 125.
        EXPECT_EQ(out.write(third.data(), 5, 1, &log), 1u);
        EXPECT_EQ(out.currentPosition(), 125u);
        EXPECT_EQ(target.getSize(), 0u);
    }  // the reroute file is closed with the output
    // The file holds all three writes in order, so the memory content was moved into it before the
    // second write.
    EXPECT_EQ(readFile(dir / "reroute.bin"), first + second + third);
}

TEST(OutputDataBufferReroute, StaysInMemoryWhenTheFileCannotBeMade) {
    TempDir dir;
    XString path;
    setPath(path, dir / "missing-dir" / "reroute.bin");
    DataBuffer target;
    OutputDataBuffer out(&target);
    out.setReroute(10, path);
    // 10 + 8 is over 10, but the file cannot be created in a missing directory, so the writes
    // carry on in memory and all 13 bytes are kept.
    EXPECT_EQ(out.write("0123456789", 1, 10, nullptr), 10u);
    EXPECT_EQ(out.write("abc", 1, 3, nullptr), 3u);
    EXPECT_FALSE(out.isRerouted());
    ASSERT_EQ(target.getSize(), 13u);
    EXPECT_EQ(0, std::memcmp(target.getData(), "0123456789abc", 13));
}

}  // namespace
