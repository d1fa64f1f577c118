/*
 * Round-trips data through deflateMemoryToOutput and then inflateFileToOutput, which reads the
 * compressed stream from a file. On success the crc out-parameter receives the CRC of the inflated
 * bytes; on failure it is set to zero. A truncated stream and an empty filename each log their own
 * error. The large-file test caps allocation sizes to show the file is streamed rather than loaded
 * whole.
 */
#include "streams/InflateToOutput.h"

#include <gtest/gtest.h>

#include <string>

#include "AllocFailure.h"
#include "StreamsTestSupport.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "crypto/ZipCRC.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "streams/DeflateToOutput.h"
#include "streams/Output.h"
#include "streams/OutputDataBuffer.h"
#include "streams/OutputFile.h"

using streams_test::RecordingLog;

namespace {

TEST(InflateToOutput, FileLoadsSmallFilesAndFailsOnDamage) {
    TempDir dir;
    auto plain = streams_test::randomBytes(100000, 22);
    DataBuffer compressed;
    OutputDataBuffer compressedOut(&compressed);
    DeflateResult result;
    ASSERT_TRUE(deflateMemoryToOutput(plain.data(), 100000, &compressedOut, {6, true}, result,
                                      nullptr, nullptr));
    writeFile(dir / "c.bin",
              std::string(reinterpret_cast<char*>(compressed.getData()), compressed.getSize()));
    // cut.bin holds only the first half of the same compressed stream.
    writeFile(dir / "cut.bin",
              std::string(reinterpret_cast<char*>(compressed.getData()), compressed.getSize() / 2));

    DataBuffer out;
    OutputDataBuffer output(&out);
    uint32_t crc = 0;
    XString path;
    setPath(path, dir / "c.bin");
    ASSERT_TRUE(inflateFileToOutput(path.getUtf8(), &output, crc, nullptr, nullptr, false));
    // The CRC from inflating matches the one deflate computed over the original 100,000 bytes.
    EXPECT_EQ(crc, result.crc);
    ASSERT_EQ(out.getSize(), 100000u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.getData()));

    RecordingLog log;
    setPath(path, dir / "cut.bin");
    EXPECT_FALSE(inflateFileToOutput(path.getUtf8(), &output, crc, nullptr, &log, false));
    // Zeroed on failure, even though the previous successful call had set it.
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Failed to inflate file: the deflate data is damaged."));
    // An empty filename is rejected before any file is opened.
    EXPECT_FALSE(inflateFileToOutput("", &output, crc, nullptr, &log, false));
    EXPECT_TRUE(log.hasError("Inflate failed: no input filename"));
}

TEST(InflateToOutput, LargeFilesAreStreamedWithBoundedMemory) {
    TempDir dir;
    // Random bytes do not compress: a stream of about 6 MB.
    auto plain = streams_test::randomBytes(6000000, 23);
    {
        XString path;
        setPath(path, dir / "big.deflate");
        QuiverHandle handle;
        int kind = 0;
        ASSERT_TRUE(openForWrite(path, handle, kind, nullptr));
        OutputFile file(handle, path);
        DeflateResult result;
        // Level 1 with no CRC, written straight to disk through OutputFile.
        ASSERT_TRUE(deflateMemoryToOutput(plain.data(), 6000000, &file, {1, false}, result, nullptr,
                                          nullptr));
        // Over 4,000,000 bytes, so loading the file whole would run into the cap below.
        ASSERT_GT(result.outputBytes, 4000000u);
    }
    XString path;
    setPath(path, dir / "big.deflate");
    Output counting;  // takes everything, keeps nothing
    uint32_t crc = 0;
    RecordingLog log;
    {
        // Loading the file whole would need a block above 4,200,000 bytes.
        AllocFailure fail(0, 4200000);
        ASSERT_TRUE(inflateFileToOutput(path.getUtf8(), &counting, crc, nullptr, &log, false));
    }
    // The CRC over all 6,000,000 bytes shows every inflated byte reached the counting output.
    EXPECT_EQ(crc, crc32Buffer(plain.data(), 6000000));
}

}  // namespace
