#include "streams/CrcScan.h"

#include <gtest/gtest.h>

#include <string>

#include "AllocFailure.h"
#include "StreamsTestSupport.h"
#include "TempDir.h"
#include "crypto/ZipCRC.h"
#include "platform/QuiverHandle.h"
#include "streams/MemoryDataSource.h"

#ifndef _WIN32
#include <zlib.h>
#endif

using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

#ifndef _WIN32
TEST(CrcScan, ScansAgreeWithZlib) {
    for (size_t size :
         {size_t(0), size_t(1), size_t(59999), size_t(60000), size_t(60001), size_t(1000003)}) {
        auto data = streams_test::randomBytes(size, static_cast<unsigned>(size));
        data.reserve(1);  // a real block even when empty
        uint32_t expected = static_cast<uint32_t>(
            crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
        uint32_t crc = 1;
        ASSERT_TRUE(crcOfMemory(data.data(), static_cast<uint32_t>(size), crc, nullptr, nullptr));
        EXPECT_EQ(crc, expected) << size;
        MemoryDataSource src(data.data(), static_cast<uint32_t>(size));
        crc = 1;
        ASSERT_TRUE(crcOfSource(&src, crc, nullptr, nullptr));
        EXPECT_EQ(crc, expected) << size;
        EXPECT_TRUE(src.endOfStream());
    }
}
#endif

TEST(CrcScan, KnownValue) {
    uint32_t crc = 0;
    ASSERT_TRUE(crcOfMemory("123456789", 9, crc, nullptr, nullptr));
    EXPECT_EQ(crc, 0xCBF43926u);
}

TEST(CrcScan, FailuresClearTheCrc) {
    RecordingLog log;
    uint32_t crc = 7;
    EXPECT_FALSE(crcOfMemory(nullptr, 5, crc, nullptr, &log));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Cannot scan to find CRC, data is NULL."));

    crc = 7;
    {
        AllocFailure fail(0, 60000);
        EXPECT_FALSE(crcOfMemory("abc", 3, crc, nullptr, &log));
    }
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Failed to allocated temp buf (1)"));
    {
        MemoryDataSource src("abc", 3);
        AllocFailure fail(0, 60000);
        EXPECT_FALSE(crcOfSource(&src, crc, nullptr, &log));
    }
    EXPECT_TRUE(log.hasError("Failed to allocated temp buf (2)"));
}

TEST(CrcScan, AbortStopsTheScan) {
    auto data = streams_test::randomBytes(600000, 9);
    RecordingCallback cb;
    cb.abortAtPercent = 5;
    ProgressMonitor monitor(&cb);
    monitor.setTotal(600000);
    RecordingLog log;
    uint32_t crc = 7;
    EXPECT_FALSE(crcOfMemory(data.data(), 600000, crc, &monitor, &log));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Application aborted data pipeline."));
}

TEST(CrcScan, OfAnOpenFile) {
    TempDir dir;
    auto data = streams_test::randomBytes(200000, 21);
    writeFile(dir / "f.bin", std::string(data.begin(), data.end()));
    QuiverHandle handle;
    streams_test::openRead(dir / "f.bin", handle);
    uint32_t crc = 0;
    ASSERT_TRUE(crcOfFileHandle(&handle, crc, nullptr, nullptr));
    EXPECT_EQ(crc, crc32Buffer(data.data(), 200000));
    EXPECT_TRUE(handle.isOpen());  // borrowed, not closed

    QuiverHandle closed;
    RecordingLog log;
    crc = 5;
    EXPECT_FALSE(crcOfFileHandle(&closed, crc, nullptr, &log));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Failed to scan for CRC, file handle is not open."));
    {
        AllocFailure fail(0, 60000);
        EXPECT_FALSE(crcOfFileHandle(&handle, crc, nullptr, &log));
    }
    EXPECT_TRUE(log.hasError("Failed to setup CRC processor. (1)"));
}

}  // namespace
