#include "streams/PipelineHelp.h"

#include <gtest/gtest.h>

#include "AllocFailure.h"
#include "StreamsTestSupport.h"
#include "streams/MemoryDataSource.h"

#ifndef _WIN32
#include <zlib.h>
#endif

using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

#ifndef _WIN32
TEST(PipelineHelpCrc, ScansAgreeWithZlib) {
    for (size_t size : {size_t(0), size_t(1), size_t(59999), size_t(60000), size_t(60001),
                        size_t(1000003)}) {
        auto data = streams_test::randomBytes(size, static_cast<unsigned>(size));
        data.reserve(1);  // a real block even when empty
        uint32_t expected = static_cast<uint32_t>(
            crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
        PipelineHelp help;
        uint32_t crc = 1;
        ASSERT_TRUE(help.crcOfMemory(data.data(), static_cast<uint32_t>(size), crc, nullptr));
        EXPECT_EQ(crc, expected) << size;
        MemoryDataSource src(data.data(), static_cast<uint32_t>(size));
        crc = 1;
        ASSERT_TRUE(help.crcOfSource(&src, crc, nullptr));
        EXPECT_EQ(crc, expected) << size;
        EXPECT_TRUE(src.endOfStream());
    }
}
#endif

TEST(PipelineHelpCrc, KnownValue) {
    PipelineHelp help;
    uint32_t crc = 0;
    ASSERT_TRUE(help.crcOfMemory("123456789", 9, crc, nullptr));
    EXPECT_EQ(crc, 0xCBF43926u);
}

TEST(PipelineHelpCrc, FailuresClearTheCrc) {
    PipelineHelp help;
    RecordingLog log;
    uint32_t crc = 7;
    EXPECT_FALSE(help.crcOfMemory(nullptr, 5, crc, &log));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Cannot scan to find CRC, data is NULL."));

    crc = 7;
    {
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

}  // namespace
