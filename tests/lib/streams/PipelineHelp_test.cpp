/*
 * Tests PipelineHelp's CRC scans and memory copies. CRCs from memory and from a data source must
 * agree with zlib's crc32 and with a known check value. Failures reset the CRC to zero and log a
 * numbered reason. A progress callback can abort a scan. An output that stops accepting bytes
 * fails the copy.
 */
#include "streams/PipelineHelp.h"

#include <gtest/gtest.h>

#include "AllocFailure.h"
#include "StreamsTestSupport.h"
#include "base/DataBuffer.h"
#include "crypto/ZipCRC.h"
#include "streams/MemoryDataSource.h"
#include "streams/OutputDataBuffer.h"

#ifndef _WIN32
#include <zlib.h>
#endif

using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

#ifndef _WIN32
TEST(PipelineHelpCrc, ScansAgreeWithZlib) {
    // The sizes sit either side of 60,000 and include empty and a large odd size, so scans end
    // both on and off that figure.
    for (size_t size : {size_t(0), size_t(1), size_t(59999), size_t(60000), size_t(60001),
                        size_t(1000003)}) {
        auto data = streams_test::randomBytes(size, static_cast<unsigned>(size));
        data.reserve(1);  // a real block even when empty
        uint32_t expected = static_cast<uint32_t>(
            crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
        PipelineHelp help;
        // Starting from 1 shows that the result is computed afresh, not added to the incoming
        // value.
        uint32_t crc = 1;
        ASSERT_TRUE(help.crcOfMemory(data.data(), static_cast<uint32_t>(size), crc, nullptr));
        EXPECT_EQ(crc, expected) << size;
        MemoryDataSource src(data.data(), static_cast<uint32_t>(size));
        crc = 1;
        ASSERT_TRUE(help.crcOfSource(&src, crc, nullptr));
        EXPECT_EQ(crc, expected) << size;
        // Scanning a source reads it to its end.
        EXPECT_TRUE(src.endOfStream());
    }
}
#endif

TEST(PipelineHelpCrc, KnownValue) {
    PipelineHelp help;
    uint32_t crc = 0;
    ASSERT_TRUE(help.crcOfMemory("123456789", 9, crc, nullptr));
    // 0xCBF43926 is the standard CRC-32 check value for these nine ASCII digits.
    EXPECT_EQ(crc, 0xCBF43926u);
}

TEST(PipelineHelpCrc, FailuresClearTheCrc) {
    PipelineHelp help;
    RecordingLog log;
    uint32_t crc = 7;
    // Null data with a nonzero length fails, clears the CRC and logs why.
    EXPECT_FALSE(help.crcOfMemory(nullptr, 5, crc, &log));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Cannot scan to find CRC, data is NULL."));

    crc = 7;
    {
        // With the temporary buffer allocation failing, the memory scan logs reason (1) and the
        // source scan reason (2), so the two paths can be told apart.
        AllocFailure fail(0, 60000);
        EXPECT_FALSE(help.crcOfMemory("abc", 3, crc, &log));
    }
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Failed to allocated temp buf (1)"));
    {
        MemoryDataSource src("abc", 3);
        AllocFailure fail(0, 60000);
        EXPECT_FALSE(help.crcOfSource(&src, crc, &log));
    }
    EXPECT_TRUE(log.hasError("Failed to allocated temp buf (2)"));
}

TEST(PipelineHelpCrc, AbortStopsTheScan) {
    auto data = streams_test::randomBytes(600000, 9);
    RecordingCallback cb;
    // The callback asks to abort once it is told 5 percent or more, which is after about 30,000 of
    // the 600,000 bytes.
    cb.abortAtPercent = 5;
    ProgressMonitor monitor(&cb);
    monitor.setTotal(600000);
    PipelineHelp help(&monitor);
    RecordingLog log;
    uint32_t crc = 7;
    EXPECT_FALSE(help.crcOfMemory(data.data(), 600000, crc, &log));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Application aborted data pipeline."));
}

TEST(PipelineHelpCopy, MemoryCopyPassesEveryByteWithItsCrc) {
    auto data = streams_test::randomBytes(130001, 12);
    PipelineHelp help;
    DataBuffer out;
    OutputDataBuffer output(&out);
    uint32_t crc = 0;
    // The odd size 130001 makes the copy handle a short final stretch. The output must hold every
    // byte, and the CRC must cover them all.
    ASSERT_TRUE(help.copyMemoryToOutput(data.data(), 130001, &output, crc, nullptr));
    ASSERT_EQ(out.getSize(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.getData()));
    EXPECT_EQ(crc, crc32Buffer(data.data(), 130001));

    RecordingLog log;
    crc = 5;
    EXPECT_FALSE(help.copyMemoryToOutput(nullptr, 3, &output, crc, &log));
    EXPECT_EQ(crc, 0u);
    {
        AllocFailure fail(0, 60000);
        EXPECT_FALSE(help.copyMemoryToOutput("abc", 3, &output, crc, &log));
    }
    // A null input and a failed allocation log the same text, so the list holds it twice and
    // nothing else.
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Failed to setup CRC processor. (4)",
                                                    "Failed to setup CRC processor. (4)"}));
}

TEST(PipelineHelpCopy, OutputThatFillsUpFailsTheCopy) {
    // An output that takes 1,000 bytes in all.
    class Small : public Output {
    public:
        using Output::write;
        // Accepts writes until 1,000 bytes have been taken in all, then returns 0 items written.
        uint32_t write(const void*, uint32_t size, uint32_t count, ProgressMonitor*, LogBase*) override {
            uint32_t n = size * count;
            if (taken + n > 1000) return 0;
            taken += n;
            return count;
        }
        uint32_t taken = 0;
    } small;
    auto data = streams_test::randomBytes(5000, 13);
    PipelineHelp help;
    RecordingLog log;
    uint32_t crc = 5;
    // 5000 bytes cannot fit, so the copy fails, clears the CRC and logs reason (1).
    EXPECT_FALSE(help.copyMemoryToOutput(data.data(), 5000, &small, crc, &log));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Data pipeline failure (1)"));
}

}  // namespace
