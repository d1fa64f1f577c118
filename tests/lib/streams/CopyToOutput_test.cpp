#include "streams/CopyToOutput.h"

#include <gtest/gtest.h>

#include <string>

#include "AllocFailure.h"
#include "StreamsTestSupport.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "crypto/ZipCRC.h"
#include "platform/QuiverHandle.h"
#include "streams/Output.h"
#include "streams/OutputDataBuffer.h"

using streams_test::RecordingLog;

namespace {

TEST(CopyToOutput, MemoryCopyPassesEveryByteWithItsCrc) {
    auto data = streams_test::randomBytes(130001, 12);
    DataBuffer out;
    OutputDataBuffer output(&out);
    uint32_t crc = 0;
    ASSERT_TRUE(copyMemoryToOutput(data.data(), 130001, &output, crc, nullptr, nullptr));
    ASSERT_EQ(out.getSize(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.getData()));
    EXPECT_EQ(crc, crc32Buffer(data.data(), 130001));

    RecordingLog log;
    crc = 5;
    EXPECT_FALSE(copyMemoryToOutput(nullptr, 3, &output, crc, nullptr, &log));
    EXPECT_EQ(crc, 0u);
    {
        AllocFailure fail(0, 60000);
        EXPECT_FALSE(copyMemoryToOutput("abc", 3, &output, crc, nullptr, &log));
    }
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Failed to setup CRC processor. (4)",
                                                    "Failed to setup CRC processor. (4)"}));
}

TEST(CopyToOutput, OutputThatFillsUpFailsTheCopy) {
    // An output that takes 1,000 bytes in all.
    class Small : public Output {
    public:
        using Output::write;
        uint32_t write(const void*, uint32_t size, uint32_t count, ProgressMonitor*,
                       LogBase*) override {
            uint32_t n = size * count;
            if (taken + n > 1000) return 0;
            taken += n;
            return count;
        }
        uint32_t taken = 0;
    } small;
    auto data = streams_test::randomBytes(5000, 13);
    RecordingLog log;
    uint32_t crc = 5;
    EXPECT_FALSE(copyMemoryToOutput(data.data(), 5000, &small, crc, nullptr, &log));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Data pipeline failure (1)"));
}

TEST(CopyToOutput, OpenFileFromItsPosition) {
    TempDir dir;
    auto data = streams_test::randomBytes(200000, 21);
    writeFile(dir / "f.bin", std::string(data.begin(), data.end()));
    QuiverHandle handle;
    streams_test::openRead(dir / "f.bin", handle);
    ASSERT_TRUE(handle.seekAbsolute(1000, nullptr));
    DataBuffer out;
    OutputDataBuffer output(&out);
    uint32_t crc = 0;
    ASSERT_TRUE(copyFileHandleToOutput(&handle, &output, crc, nullptr, nullptr));
    ASSERT_EQ(out.getSize(), 199000u);
    EXPECT_TRUE(std::equal(data.begin() + 1000, data.end(), out.getData()));
    EXPECT_EQ(crc, crc32Buffer(data.data() + 1000, 199000));

    RecordingLog log;
    {
        AllocFailure fail(0, 60000);
        EXPECT_FALSE(copyFileHandleToOutput(&handle, &output, crc, nullptr, &log));
    }
    EXPECT_TRUE(log.hasError("Failed to setup CRC processor. (7)"));
}

}  // namespace
