/*
 * Checks the three deflate entry points (from memory, from a DataSource, and from an open file
 * handle) against each other and, off Windows, against zlib's raw deflate at the same level. The
 * first member of the options pair is the level passed to zlib for comparison. When the second
 * member is true the DeflateResult gets the input's CRC, and when it is false its crc is left at
 * zero. Each call also fills in the input and output byte counts. The failure tests force
 * allocation failures, pass a null input, and abort through a progress monitor, then check the log
 * text each one leaves.
 */
#include "streams/DeflateToOutput.h"

#include <gtest/gtest.h>

#include <string>

#include "AllocFailure.h"
#include "StreamsTestSupport.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "crypto/ZipCRC.h"
#include "platform/QuiverHandle.h"
#include "streams/MemoryDataSource.h"
#include "streams/Output.h"
#include "streams/OutputDataBuffer.h"

using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

#ifndef _WIN32
using streams_test::mixedInput;
using streams_test::zlibCrc;
using streams_test::zlibRawDeflate;

// The same 150,000 bytes go through the memory road and the source road, and each must give
// exactly the bytes zlib gives at level 6.
TEST(DeflateToOutput, MemoryAndSourceRoadsGiveZlibsBytes) {
    auto data = mixedInput(150000);
    auto expected = zlibRawDeflate(data, 6);
    DeflateResult result;
    DataBuffer out1;
    OutputDataBuffer output1(&out1);
    ASSERT_TRUE(deflateMemoryToOutput(data.data(), static_cast<uint32_t>(data.size()), &output1,
                                      {6, true}, result, nullptr, nullptr));
    ASSERT_EQ(out1.getSize(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out1.getData()));
    EXPECT_EQ(result.crc, zlibCrc(data));
    EXPECT_EQ(result.inputBytes, data.size());
    EXPECT_EQ(result.outputBytes, expected.size());

    MemoryDataSource src(data.data(), static_cast<uint32_t>(data.size()));
    DataBuffer out2;
    OutputDataBuffer output2(&out2);
    // The DeflateResult is reused from the first call, so a crc of zero here shows the call resets
    // it rather than keeping the earlier CRC.
    ASSERT_TRUE(deflateSourceToOutput(&src, &output2, {6, false}, result, nullptr, nullptr));
    ASSERT_EQ(out2.getSize(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out2.getData()));
    EXPECT_EQ(result.crc, 0u);  // not asked for
}

TEST(DeflateToOutput, SetupFailuresAndAbortHaveTheirTexts) {
    auto data = mixedInput(300000);
    DeflateResult result;
    Output discard;
    // Blocks of 60,001 bytes or more: the 60,004-byte input buffer, then
    // the compressor's window.
    struct Case {
        // How many blocks of 60,001 bytes or more may be allocated before the next one fails: 0
        // fails the input buffer and 1 fails the window, and each failure gives its own numbered
        // text.
        int allowed;
        const char* text;
    } cases[] = {{0, "Failed to setup deflate processor. (1)"},
                 {1, "Failed to setup deflate processor. (4)"}};
    for (const auto& c : cases) {
        RecordingLog log;
        {
            // Scoped so the allocation failure ends before the log is checked.
            AllocFailure fail(c.allowed, 60001);
            EXPECT_FALSE(deflateMemoryToOutput(data.data(), 300000, &discard, {6, true}, result,
                                               nullptr, &log));
        }
        EXPECT_TRUE(log.hasError(c.text)) << c.text;
    }
    RecordingLog log;
    // A null input with a nonzero size fails with the same text as a failed input-buffer
    // allocation.
    EXPECT_FALSE(deflateMemoryToOutput(nullptr, 5, &discard, {6, true}, result, nullptr, &log));
    EXPECT_TRUE(log.hasError("Failed to setup deflate processor. (1)"));

    RecordingCallback cb;
    // The callback aborts once progress reaches 3 percent of the monitor's total.
    cb.abortAtPercent = 3;
    ProgressMonitor monitor(&cb);
    monitor.setTotal(300000);  // counts the compressed bytes the sink takes
    RecordingLog abortLog;
    // Random bytes barely compress, so the compressed count the monitor sees grows close to the
    // input's size and the 3 percent mark is reached partway through.
    auto random = streams_test::randomBytes(300000, 3);
    EXPECT_FALSE(deflateMemoryToOutput(random.data(), 300000, &discard, {6, true}, result, &monitor,
                                       &abortLog));
    EXPECT_TRUE(abortLog.hasError("Application aborted data pipeline."));
}
#endif

// The file-handle road runs on every platform at level 9 and must match the memory road byte for
// byte, and also zlib off Windows.
TEST(DeflateToOutput, FromAnOpenFile) {
    TempDir dir;
    auto plain = streams_test::randomBytes(50000, 24);
    // Setting every third byte to 'a' makes the random input partly compressible.
    for (size_t i = 0; i < plain.size(); i += 3) plain[i] = 'a';
    writeFile(dir / "p.bin", std::string(plain.begin(), plain.end()));
    QuiverHandle handle;
    streams_test::openRead(dir / "p.bin", handle);
    DataBuffer fromFile, fromMemory;
    OutputDataBuffer fileOut(&fromFile), memoryOut(&fromMemory);
    DeflateResult a, b;
    ASSERT_TRUE(deflateFileHandleToOutput(&handle, &fileOut, {9, true}, a, nullptr, nullptr));
    ASSERT_TRUE(
        deflateMemoryToOutput(plain.data(), 50000, &memoryOut, {9, true}, b, nullptr, nullptr));
    // The handle road reads all 50,000 bytes and computes the same CRC that crc32Buffer gives over
    // them in memory.
    EXPECT_EQ(a.crc, crc32Buffer(plain.data(), 50000));
    EXPECT_EQ(a.inputBytes, 50000u);
    ASSERT_EQ(fromFile.getSize(), fromMemory.getSize());
    EXPECT_TRUE(std::equal(fromFile.getData(), fromFile.getData() + fromFile.getSize(),
                           fromMemory.getData()));
#ifndef _WIN32
    auto reference = streams_test::zlibRawDeflate(plain, 9);
    ASSERT_EQ(fromFile.getSize(), reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), fromFile.getData()));
#endif
}

}  // namespace
