// The pipeline helper's operations on files and open file handles.
#include "streams/PipelineHelp.h"

#include <gtest/gtest.h>

#include <string>

#include "AllocFailure.h"
#include "StreamsTestSupport.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "crypto/ZipCRC.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "streams/OutputDataBuffer.h"
#include "streams/OutputFile.h"

using streams_test::RecordingLog;

namespace {

// Turns a byte vector into the string form that writeFile takes.
std::string asString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Opens p for reading into handle. The kind value that openForRead returns is not used.
void openRead(const std::filesystem::path& p, QuiverHandle& handle) {
    XString path;
    setPath(path, p);
    int kind = 0;
    ASSERT_TRUE(openForRead(path, handle, kind, nullptr));
}

TEST(PipelineHelpFiles, CrcAndCopyOfAnOpenFileFromItsPosition) {
    TempDir dir;
    auto data = streams_test::randomBytes(200000, 21);
    writeFile(dir / "f.bin", asString(data));
    PipelineHelp help;
    QuiverHandle handle;
    openRead(dir / "f.bin", handle);
    uint32_t crc = 0;
    // Right after opening, the handle stands at the start, so the CRC covers the whole file. The
    // handle stays open afterwards.
    ASSERT_TRUE(help.crcOfFileHandle(&handle, crc, nullptr));
    EXPECT_EQ(crc, crc32Buffer(data.data(), 200000));
    EXPECT_TRUE(handle.isOpen());  // borrowed, not closed

    // Seeking to 1000 shows that the copy starts where the handle stands: 200000 - 1000 = 199000
    // bytes reach the output, and the CRC covers only those bytes.
    ASSERT_TRUE(handle.seekAbsolute(1000, nullptr));
    DataBuffer out;
    OutputDataBuffer output(&out);
    ASSERT_TRUE(help.copyFileHandleToOutput(&handle, &output, crc, nullptr));
    ASSERT_EQ(out.getSize(), 199000u);
    EXPECT_TRUE(std::equal(data.begin() + 1000, data.end(), out.getData()));
    EXPECT_EQ(crc, crc32Buffer(data.data() + 1000, 199000));

    QuiverHandle closed;
    RecordingLog log;
    // A nonzero start value shows that a failure resets the CRC to zero.
    crc = 5;
    EXPECT_FALSE(help.crcOfFileHandle(&closed, crc, &log));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Failed to scan for CRC, file handle is not open."));
    {
        // With allocations limited through AllocFailure, both calls fail while setting up their
        // CRC processor. Each logs its own numbered reason, 1 and 7, checked below.
        AllocFailure fail(0, 60000);
        EXPECT_FALSE(help.crcOfFileHandle(&handle, crc, &log));
        EXPECT_FALSE(help.copyFileHandleToOutput(&handle, &output, crc, &log));
    }
    EXPECT_TRUE(log.hasError("Failed to setup CRC processor. (1)"));
    EXPECT_TRUE(log.hasError("Failed to setup CRC processor. (7)"));
}

TEST(PipelineHelpFiles, InflateFileLoadsSmallFilesAndFailsOnDamage) {
    TempDir dir;
    auto plain = streams_test::randomBytes(100000, 22);
    DataBuffer compressed;
    OutputDataBuffer compressedOut(&compressed);
    PipelineHelp help;
    DeflateResult result;
    // Level 6 deflate into a buffer. result.crc is the CRC of the plain data and serves as the
    // expected value when inflating.
    ASSERT_TRUE(help.deflateMemoryToOutput(plain.data(), 100000, &compressedOut, 6, true, result, nullptr));
    writeFile(dir / "c.bin", std::string(reinterpret_cast<char*>(compressed.getData()), compressed.getSize()));
    // Only half the compressed stream is kept, so inflating it must fail.
    writeFile(dir / "cut.bin", std::string(reinterpret_cast<char*>(compressed.getData()), compressed.getSize() / 2));

    DataBuffer out;
    OutputDataBuffer output(&out);
    uint32_t crc = 0;
    XString path;
    setPath(path, dir / "c.bin");
    ASSERT_TRUE(help.inflateFileToOutput(path.getUtf8(), &output, crc, nullptr, false));
    EXPECT_EQ(crc, result.crc);
    ASSERT_EQ(out.getSize(), 100000u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.getData()));

    RecordingLog log;
    setPath(path, dir / "cut.bin");
    // A cut stream fails, clears the CRC and logs a damage message. An empty file name fails with
    // its own text.
    EXPECT_FALSE(help.inflateFileToOutput(path.getUtf8(), &output, crc, &log, false));
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(log.hasError("Failed to inflate file: the deflate data is damaged."));
    EXPECT_FALSE(help.inflateFileToOutput("", &output, crc, &log, false));
    EXPECT_TRUE(log.hasError("Inflate failed: no input filename"));
}

TEST(PipelineHelpFiles, LargeFilesAreStreamedWithBoundedMemory) {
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
        PipelineHelp help;
        DeflateResult result;
        // Level 1 over incompressible bytes leaves the compressed file above 4,000,000 bytes,
        // which the next check holds.
        ASSERT_TRUE(help.deflateMemoryToOutput(plain.data(), 6000000, &file, 1, false, result, nullptr));
        ASSERT_GT(result.outputBytes, 4000000u);
    }
    XString path;
    setPath(path, dir / "big.deflate");
    PipelineHelp help;
    Output counting;  // takes everything, keeps nothing
    uint32_t crc = 0;
    RecordingLog log;
    {
        // Loading the file whole would need a block above 4,200,000 bytes.
        AllocFailure fail(0, 4200000);
        // Success under this limit shows the file is inflated in bounded pieces rather than loaded
        // whole. The CRC check below confirms that all 6,000,000 bytes still passed through.
        ASSERT_TRUE(help.inflateFileToOutput(path.getUtf8(), &counting, crc, &log, false));
    }
    EXPECT_EQ(crc, crc32Buffer(plain.data(), 6000000));
}

TEST(PipelineHelpFiles, DeflateFromAnOpenFile) {
    TempDir dir;
    auto plain = streams_test::randomBytes(50000, 24);
    // Setting every third byte to 'a' gives the compressor repeats to find, so the comparison is
    // not made on incompressible data only.
    for (size_t i = 0; i < plain.size(); i += 3) plain[i] = 'a';
    writeFile(dir / "p.bin", asString(plain));
    QuiverHandle handle;
    openRead(dir / "p.bin", handle);
    PipelineHelp help;
    DataBuffer fromFile, fromMemory;
    OutputDataBuffer fileOut(&fromFile), memoryOut(&fromMemory);
    DeflateResult a, b;
    // Deflating from an open handle must give the same bytes, input count and CRC as deflating the
    // same data from memory at level 9.
    ASSERT_TRUE(help.deflateFileHandleToOutput(&handle, &fileOut, 9, true, a, nullptr));
    ASSERT_TRUE(help.deflateMemoryToOutput(plain.data(), 50000, &memoryOut, 9, true, b, nullptr));
    EXPECT_EQ(a.crc, crc32Buffer(plain.data(), 50000));
    EXPECT_EQ(a.inputBytes, 50000u);
    ASSERT_EQ(fromFile.getSize(), fromMemory.getSize());
    EXPECT_TRUE(std::equal(fromFile.getData(), fromFile.getData() + fromFile.getSize(), fromMemory.getData()));
#ifndef _WIN32
    // On non-Windows builds, both outputs must also equal zlibRawDeflate's output at level 9.
    auto reference = streams_test::zlibRawDeflate(plain, 9);
    ASSERT_EQ(fromFile.getSize(), reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), fromFile.getData()));
#endif
}

}  // namespace
