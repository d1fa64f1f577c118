/*
 * Tests the zip pipeline's unencrypted roads and the buffer inflater beside it. On non-Windows
 * builds, raw deflate streams made by zlib through the test-support helpers check that
 * Gzip::inflateBuffer decodes every level, exact sizes, trailing bytes and empty input, and
 * rejects damaged streams. The same builds check that the pipeline's deflate matches zlib byte for
 * byte and that copy roads pass bytes unchanged. On every platform the pipeline's own deflate is
 * round-tripped, and the failure paths (damaged input, an abort from the progress callback, output
 * that cannot grow, no output at all) are checked for their logged texts and for the CRC being
 * reset.
 */
#include "streams/ZipPipeline.h"

#include <gtest/gtest.h>

#include "AllocFailure.h"
#include "BufferBytes.h"
#include "StreamsTestSupport.h"
#include "base/DataBuffer.h"
#include "compress/Inflater.h"
#include "crypto/ZipCRC.h"
#include "streams/Gzip.h"
#include "streams/InflateToOutput.h"
#include "streams/MemoryDataSource.h"
#include "streams/OutputDataBuffer.h"

using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

// Keeps about one byte in eight random (values with v % 8 == 0) and replaces the rest with a
// phrase character picked from position and value: for i = 0 and v = 9 the index is (0 + 1) % 63 =
// 1, giving 'h', while v = 16 stays 16.
std::vector<uint8_t> textLike(size_t n, unsigned seed) {
    std::vector<uint8_t> v = streams_test::randomBytes(n, seed);
    static const char kWords[] = "the quick brown fox jumps over the lazy dog while streams flow ";
    for (size_t i = 0; i < n; ++i)
        if (v[i] % 8 != 0)
            v[i] = static_cast<uint8_t>(kWords[(i * 7 + v[i] / 8) % (sizeof kWords - 1)]);
    return v;
}

// Clears first so a buffer can be reused, and returns it so the call can sit inside
// inflateBuffer's argument list.
DataBuffer& fill(DataBuffer& b, const std::vector<uint8_t>& v) {
    b.clear();
    b.append(v.data(), static_cast<uint32_t>(v.size()));
    return b;
}

// Our own deflate of plain through the compressing road.
std::vector<uint8_t> ourDeflate(const std::vector<uint8_t>& plain, int level) {
    DataBuffer out;
    OutputDataBuffer output(&out);
    ZipPipeline pipeline;
    pipeline.setOutput(&output);
    pipeline.setCompressionLevel(level);
    pipeline.setDestCompressed(true);
    pipeline.setSourceBytes(plain.data(), static_cast<uint32_t>(plain.size()));
    uint32_t crc = 0;
    EXPECT_TRUE(pipeline.zipStreamingPipeline(crc, nullptr, 5, false));
    // Every use of this helper also checks the reported CRC against crc32Buffer.
    EXPECT_EQ(crc, crc32Buffer(plain.data(), static_cast<uint32_t>(plain.size())));
    return bytesOf(out);
}

#ifndef _WIN32
using streams_test::zlibCrc;
using streams_test::zlibRawDeflate;

TEST(GzipInflateBuffer, DecodesZlibStreamsOfEveryLevelAndStrategy) {
    auto plain = textLike(300000, 1);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (int level = 0; level <= 9; ++level) {
        for (int strategy : strategies) {
            // Only level 6 tries every strategy; the other levels use the default, giving 10 + 4 =
            // 14 streams.
            if (level != 6 && strategy != Z_DEFAULT_STRATEGY) continue;
            DataBuffer in, out;
            ASSERT_TRUE(Gzip::inflateBuffer(fill(in, zlibRawDeflate(plain, level, strategy)), out))
                << level << "/" << strategy;
            EXPECT_EQ(bytesOf(out), plain) << level << "/" << strategy;
        }
    }
}

TEST(GzipInflateBuffer, ExactSizesAndTrailingBytes) {
    // The sizes are 1 byte, exactly one 32 KiB deflate window, an odd 90000, and 1 MiB.
    for (size_t size : {size_t(1), size_t(32768), size_t(90000), size_t(1048576)}) {
        auto plain = textLike(size, static_cast<unsigned>(size));
        DataBuffer in, out;
        ASSERT_TRUE(Gzip::inflateBuffer(fill(in, zlibRawDeflate(plain, 6)), out)) << size;
        EXPECT_EQ(bytesOf(out), plain) << size;
    }
    auto plain = textLike(5000, 2);
    auto stream = zlibRawDeflate(plain, 9);
    // The six bytes after the final block must be ignored, not treated as an error.
    stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0xFF});
    DataBuffer in, out;
    ASSERT_TRUE(Gzip::inflateBuffer(fill(in, stream), out));
    EXPECT_EQ(bytesOf(out), plain);
}

TEST(GzipInflateBuffer, EmptyInputGivesEmptyOutput) {
    DataBuffer in, out;
    // The output is prefilled and must come back empty, so inflateBuffer replaces the buffer's
    // contents rather than appending to them.
    out.append("old", 3);
    EXPECT_TRUE(Gzip::inflateBuffer(in, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(GzipInflateBuffer, DamagedStreamsFail) {
    auto plain = textLike(200000, 3);
    auto stream = zlibRawDeflate(plain, 6);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut in the middle",
         std::vector<uint8_t>(stream.begin(), stream.begin() + stream.size() / 2)},
        {"cut before the end", std::vector<uint8_t>(stream.begin(), stream.end() - 3)},
        {"reserved block type", {0x07, 0x00}},
        {"stored length mismatch", {0x01, 0x05, 0x00, 0x00, 0x00, 'a'}},
        {"distance before the start", {0x03, 0x02, 0x00}},  // length 3, distance 1, no output yet
        {"invalid literal/length code", {0x1B, 0x03}},      // fixed-code symbol 286
    };
    for (const auto& c : cases) {
        DataBuffer in, out;
        EXPECT_FALSE(Gzip::inflateBuffer(fill(in, c.bytes), out)) << c.what;
    }
}

TEST(ZipPipeline, CompressedToUncompressedFromADataSourceCountsTheOverrun) {
    auto plain = textLike(250000, 4);
    auto stream = zlibRawDeflate(plain, 5);
    // Ten bytes follow the stream; the overrun must cover them, and the test accepts 10 to 12.
    stream.insert(stream.end(), 10, 0x55);
    MemoryDataSource src(stream.data(), static_cast<uint32_t>(stream.size()));
    DataBuffer out;
    OutputDataBuffer output(&out);
    ZipPipeline pipeline;
    pipeline.setOutput(&output);
    pipeline.setDataSource(&src);
    pipeline.setSourceCompressed(true);
    uint32_t crc = 0;
    RecordingLog log;
    ASSERT_TRUE(pipeline.zipStreamingPipeline(crc, &log, 1, false));
    EXPECT_EQ(bytesOf(out), plain);
    EXPECT_EQ(crc, zlibCrc(plain));
    EXPECT_GE(pipeline.overrun(), 10u);
    EXPECT_LE(pipeline.overrun(), 12u);
}

TEST(ZipPipeline, UncompressedToCompressedEqualsZlib) {
    auto plain = textLike(180000, 5);
    uint32_t expectedCrc = zlibCrc(plain);
    for (int level : {1, 6, 9}) {
        auto expected = zlibRawDeflate(plain, level);
        // For each level, memory and data-source inputs must both equal zlib's raw deflate
        // exactly.
        for (bool fromSource : {false, true}) {
            MemoryDataSource src(plain.data(), static_cast<uint32_t>(plain.size()));
            DataBuffer out;
            OutputDataBuffer output(&out);
            ZipPipeline pipeline;
            pipeline.setOutput(&output);
            pipeline.setCompressionLevel(level);
            pipeline.setDestCompressed(true);
            if (fromSource)
                pipeline.setDataSource(&src);
            else
                pipeline.setSourceBytes(plain.data(), static_cast<uint32_t>(plain.size()));
            uint32_t crc = 0;
            ASSERT_TRUE(pipeline.zipStreamingPipeline(crc, nullptr, 2, false));
            EXPECT_EQ(bytesOf(out), expected) << level << " " << fromSource;
            EXPECT_EQ(crc, expectedCrc);
            EXPECT_EQ(pipeline.inputByteCount(), plain.size());
            // outputByteCount counts the compressed bytes written, not the input.
            EXPECT_EQ(pipeline.outputByteCount(), expected.size());
        }
    }
}

TEST(ZipPipeline, CopyRoadsPassTheBytesUnchanged) {
    auto plain = textLike(70000, 6);
    struct Case {
        bool srcCompressed, destCompressed;
        int32_t method;
        bool fromSource;
    } cases[] = {
        {false, false, -1, false}, {false, false, -1, true}, {true, true, -1, false},
        {true, true, -1, true},    {true, false, 0, false},
    };
    for (const auto& c : cases) {
        MemoryDataSource src(plain.data(), static_cast<uint32_t>(plain.size()));
        DataBuffer out;
        OutputDataBuffer output(&out);
        ZipPipeline pipeline;
        pipeline.setOutput(&output);
        pipeline.setSourceCompressed(c.srcCompressed);
        pipeline.setDestCompressed(c.destCompressed);
        pipeline.setActualCompressionMethod(c.method);
        if (c.fromSource)
            pipeline.setDataSource(&src);
        else
            pipeline.setSourceBytes(plain.data(), static_cast<uint32_t>(plain.size()));
        uint32_t crc = 0;
        ASSERT_TRUE(pipeline.zipStreamingPipeline(crc, nullptr, 3, false));
        EXPECT_EQ(bytesOf(out), plain);
        EXPECT_EQ(pipeline.inputByteCount(), plain.size());
        EXPECT_EQ(pipeline.outputByteCount(), plain.size());
        // The CRC is checked only for memory sources.
        if (!c.fromSource) {
            EXPECT_EQ(crc, crc32Buffer(plain.data(), 70000));
        }
    }
}
#endif

TEST(ZipPipeline, DeflateThenInflateRoundTrips) {
    auto plain = textLike(400000, 7);
    // Level 0 is included, so stored blocks must inflate too.
    for (int level : {0, 1, 6, 9}) {
        DataBuffer in, out;
        ASSERT_TRUE(Gzip::inflateBuffer(fill(in, ourDeflate(plain, level)), out)) << level;
        EXPECT_EQ(bytesOf(out), plain) << level;
    }
}

TEST(ZipPipeline, DamagedDataFailsEveryInflateRoadWithItsReason) {
    auto plain = textLike(100000, 8);
    auto stream = ourDeflate(plain, 6);
    // Dropping the last 20 bytes makes the input end early, so the expected reason is the text for
    // InputEnded.
    stream.resize(stream.size() - 20);
    std::string reason = std::string("reason=") + Inflater::faultText(InflateFault::InputEnded);
    {
        DataBuffer out;
        OutputDataBuffer output(&out);
        RecordingLog log;
        // The CRC starts at 1 so the test can see it reset to 0 on failure.
        uint32_t crc = 1;
        EXPECT_FALSE(inflateMemoryToOutput(stream.data(), static_cast<uint32_t>(stream.size()),
                                           &output, crc, nullptr, &log));
        EXPECT_EQ(crc, 0u);
        EXPECT_TRUE(log.hasError("Inflate from memory failed: the deflate data is damaged."));
        EXPECT_TRUE(log.hasData(reason));
    }
    {
        MemoryDataSource src(stream.data(), static_cast<uint32_t>(stream.size()));
        DataBuffer out;
        OutputDataBuffer output(&out);
        ZipPipeline pipeline;
        pipeline.setOutput(&output);
        pipeline.setDataSource(&src);
        pipeline.setSourceCompressed(true);
        RecordingLog log;
        uint32_t crc = 1;
        EXPECT_FALSE(pipeline.zipStreamingPipeline(crc, &log, 6, false));
        EXPECT_EQ(crc, 0u);
        EXPECT_TRUE(
            log.hasError("Failed to inflate from data source: the deflate data is damaged."));
        EXPECT_TRUE(log.hasData(reason));
        // The data-source road logs a chain of errors, from the inflate failure out to the road's
        // own failure.
        EXPECT_TRUE(log.hasError("Inflate from data source failed."));
        EXPECT_TRUE(log.hasError("Compressed to uncompressed failed."));
    }
    DataBuffer in, out;
    EXPECT_FALSE(Gzip::inflateBuffer(fill(in, stream), out));
}

TEST(ZipPipeline, AbortStopsTheInflateRoads) {
    auto plain = streams_test::randomBytes(300000, 9);  // stored blocks: many windows
    auto stream = ourDeflate(plain, 0);
    for (bool fromSource : {false, true}) {
        RecordingCallback cb;
        // The callback aborts at 20 percent of the 300000 total set on the monitor, so the output
        // must stay below half.
        cb.abortAtPercent = 20;
        ProgressMonitor monitor(&cb);
        monitor.setTotal(300000);
        MemoryDataSource src(stream.data(), static_cast<uint32_t>(stream.size()));
        DataBuffer out;
        OutputDataBuffer output(&out);
        ZipPipeline pipeline;
        pipeline.setOutput(&output);
        pipeline.setProgressMonitor(&monitor);
        pipeline.setSourceCompressed(true);
        if (fromSource)
            pipeline.setDataSource(&src);
        else
            pipeline.setSourceBytes(stream.data(), static_cast<uint32_t>(stream.size()));
        RecordingLog log;
        uint32_t crc = 0;
        EXPECT_FALSE(pipeline.zipStreamingPipeline(crc, &log, 7, false)) << fromSource;
        EXPECT_TRUE(log.hasError(fromSource ? "Inflate aborted by application.."
                                            : "Inflate aborted by application."))
            << fromSource;
        EXPECT_LT(out.getSize(), 300000u / 2) << fromSource;
    }
}

TEST(ZipPipeline, OutputThatCannotGrowFailsTheInflate) {
    auto plain = textLike(200000, 10);
    auto stream = ourDeflate(plain, 6);
    DataBuffer out;
    OutputDataBuffer output(&out);
    RecordingLog log;
    uint32_t crc = 0;
    {
        AllocFailure fail(0, 100000);  // output growth past 100,000 bytes
        EXPECT_FALSE(inflateMemoryToOutput(stream.data(), static_cast<uint32_t>(stream.size()),
                                           &output, crc, nullptr, &log));
    }
    EXPECT_TRUE(log.hasError("Failed to allocate memory for output data buffer."));
    EXPECT_TRUE(log.hasError("Sink write failed."));
    DataBuffer in, whole;
    fill(in, stream);
    // Inflating the whole stream into a fresh buffer under the same limit also fails.
    AllocFailure fail(0, 100000);
    EXPECT_FALSE(Gzip::inflateBuffer(in, whole));
}

// Every kind of destination encryption is applied: the plain text never
// reaches the output, whatever the road.
TEST(ZipPipeline, RequestedEncryptionIsNotSilentlyDropped) {
    const std::string plain(2000, 'q');
    for (int kind : {-1, 1, 2, 3, 4}) {  // -1: traditional encryption
        for (bool compress : {false, true}) {
            DataBuffer out;
            OutputDataBuffer output(&out);
            ZipPipeline pipeline;
            pipeline.setOutput(&output);
            pipeline.setSourceBytes(plain.data(), static_cast<uint32_t>(plain.size()));
            pipeline.setDestCompressed(compress);
            pipeline.setPassword("pw");
            pipeline.setKeyLength(128);
            if (kind < 0)
                pipeline.setTraditionalEncryption(true);
            else
                pipeline.setEncryptionKind(static_cast<uint32_t>(kind));
            RecordingLog log;
            uint32_t crc = 0;
            EXPECT_TRUE(pipeline.zipStreamingPipeline(crc, &log, 8, false)) << kind;
            std::string written(reinterpret_cast<const char*>(out.getData()), out.getSize());
            // Each run must write something and must never contain eight 'q's in a row, so no
            // plain text reaches the output.
            EXPECT_FALSE(written.empty());
            EXPECT_EQ(written.find("qqqqqqqq"), std::string::npos) << kind << " " << compress;
        }
    }
}

TEST(ZipPipeline, MissingOutputFailsWithBothTexts) {
    ZipPipeline pipeline;
    // Two bytes flagged as compressed and no setOutput call: the run fails before inflating and
    // logs exactly these two errors, in this order.
    pipeline.setSourceBytes("\x03\x00", 2);
    pipeline.setSourceCompressed(true);
    RecordingLog log;
    uint32_t crc = 1;
    EXPECT_FALSE(pipeline.zipStreamingPipeline(crc, &log, 4, false));
    // On this failure the CRC is reset to 0 as well.
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"No dest out for inflate.",
                                                    "Compressed to uncompressed failed."}));
}

}  // namespace
