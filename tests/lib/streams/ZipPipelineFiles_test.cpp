// The zip pipeline with file sources and its temporary-file steps.
#include "streams/ZipPipeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "StreamsTestSupport.h"
#include "TempDir.h"
#include "base/DataBuffer.h"
#include "crypto/ZipCRC.h"
#include "streams/Gzip.h"
#include "streams/MemoryDataSource.h"
#include "streams/OutputDataBuffer.h"

using streams_test::RecordingLog;

namespace {

// Random bytes with every even position replaced by a letter cycling through seven: positions 0,
// 2, 4, 6, 8 get 'a', 'c', 'e', 'g', 'b'. Half the data is predictable, so deflate shrinks it,
// while the random half keeps it from shrinking to almost nothing.
std::vector<uint8_t> sample(size_t n, unsigned seed) {
    auto v = streams_test::randomBytes(n, seed);
    for (size_t i = 0; i < n; i += 2) v[i] = static_cast<uint8_t>('a' + i % 7);
    return v;
}

// Both overloads turn bytes into strings so outputs compare with EXPECT_EQ and print on failure.
std::string asString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::string asString(const DataBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

// Deflates plain through the pipeline's compressing road.
std::string deflated(const std::vector<uint8_t>& plain) {
    // Reaches the compress-only road with no password; the result is the reference compressed form
    // for the tests below.
    DataBuffer out;
    OutputDataBuffer output(&out);
    ZipPipeline pipeline;
    pipeline.setOutput(&output);
    pipeline.setDestCompressed(true);
    pipeline.setSourceBytes(plain.data(), static_cast<uint32_t>(plain.size()));
    uint32_t crc = 0;
    EXPECT_TRUE(pipeline.zipStreamingPipeline(crc, nullptr, 1, false));
    return asString(out);
}

// Counts the directory's entries, to show which temporary files the pipeline created or removed.
size_t filesIn(const TempDir& dir) {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir.path());
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

TEST(ZipPipelineFiles, EveryRoadReadsAFileSource) {
    TempDir dir;
    auto plain = sample(90000, 31);
    std::string compressed = deflated(plain);
    writeFile(dir / "plain.bin", asString(plain));
    writeFile(dir / "packed.bin", compressed);
    // Each case gives the file to read and the two compression flags; the trailing comments name
    // the road that combination takes.
    struct Case {
        const char* file;
        bool srcCompressed, destCompressed;
        std::string expected;
    } cases[] = {
        {"packed.bin", true, false, asString(plain)},  // inflate
        {"plain.bin", false, false, asString(plain)},  // copy
        {"plain.bin", false, true, compressed},        // deflate
        {"packed.bin", true, true, compressed},        // pass the compressed bytes on
    };
    for (const auto& c : cases) {
        DataBuffer out;
        OutputDataBuffer output(&out);
        ZipPipeline pipeline;
        pipeline.setOutput(&output);
        ASSERT_TRUE(pipeline.setSourceFile(utf8(dir / c.file).c_str()));
        pipeline.setSourceCompressed(c.srcCompressed);
        pipeline.setDestCompressed(c.destCompressed);
        uint32_t crc = 0;
        RecordingLog log;
        ASSERT_TRUE(pipeline.zipStreamingPipeline(crc, &log, 2, false))
            << c.file << c.destCompressed;
        EXPECT_EQ(asString(out), c.expected) << c.file << c.destCompressed;
        // The CRC is compared only on the inflate and deflate roads, where the plain bytes pass
        // through the pipeline.
        if (c.srcCompressed != c.destCompressed) {
            EXPECT_EQ(crc, crc32Buffer(plain.data(), 90000));
        }
    }
    DataBuffer out;
    OutputDataBuffer output(&out);
    ZipPipeline pipeline;
    pipeline.setOutput(&output);
    // setSourceFile's result is not checked here; the run fails when it tries to open the file,
    // with the logged text.
    pipeline.setSourceFile(utf8(dir / "missing.bin").c_str());
    RecordingLog log;
    uint32_t crc = 0;
    EXPECT_FALSE(pipeline.zipStreamingPipeline(crc, &log, 3, false));
    EXPECT_TRUE(log.hasError("Failed to open file for reading (4)"));
}

TEST(ZipPipelineFiles, InflateToTempReplacesEachSourceAndCleansUp) {
    TempDir dir;
    auto plain = sample(120000, 32);
    std::string compressed = deflated(plain);
    writeFile(dir / "packed.bin", compressed);
    std::vector<uint8_t> packed(compressed.begin(), compressed.end());
    // Seven extra bytes follow the stream; a data source does not mark where the stream ends, so
    // the pipeline may read past it, and overrun reports how far.
    packed.insert(packed.end(), 7, 0x11);  // trailing bytes for the data-source case
    // Form 0 is bytes in memory, 1 a data source, 2 a file.
    for (int form = 0; form < 3; ++form) {
        // A fresh temp directory for each form, so every file count starts at zero.
        TempDir temps;
        MemoryDataSource src(packed.data(), static_cast<uint32_t>(packed.size()));
        {
            ZipPipeline pipeline;
            ASSERT_TRUE(pipeline.setTempDir(utf8(temps.path()).c_str()));
            pipeline.setSourceCompressed(true);
            if (form == 0)
                pipeline.setSourceBytes(compressed.data(),
                                        static_cast<uint32_t>(compressed.size()));
            if (form == 1) pipeline.setDataSource(&src);
            if (form == 2) pipeline.setSourceFile(utf8(dir / "packed.bin").c_str());
            RecordingLog log;
            // Whatever form it came from, the source becomes a plain temporary file after
            // inflating.
            ASSERT_TRUE(pipeline.inflateToTemp("InflateToTemp1", &log)) << form;
            EXPECT_TRUE(pipeline.sourceIsFile());
            EXPECT_TRUE(pipeline.sourceIsTemp());
            EXPECT_FALSE(pipeline.sourceCompressed());
            // The temporary path carries the fixed marker searched for here, which sets it apart
            // from the input file.
            EXPECT_NE(std::string(pipeline.sourcePath()).find("qvZ"), std::string::npos);
            EXPECT_EQ(readFile(systemPath(pipeline.sourcePath())), asString(plain)) << form;
            if (form == 1) {
                // At least the seven trailing bytes were read beyond the stream's end.
                EXPECT_GE(pipeline.overrun(), 7u);
            }

            // A second step deletes the first temporary file.
            ASSERT_TRUE(pipeline.compressToTemp(&log));
            EXPECT_EQ(filesIn(temps), 0u) << form;  // small: compressed into memory
            // Recompressing the temporary file yields the reference deflate exactly, so the round
            // through the temp file loses nothing.
            EXPECT_EQ(asString(pipeline.sourceBytes()), compressed);
            ASSERT_TRUE(pipeline.inflateToTemp("InflateToTemp2", &log));
            // Inflating again creates exactly one new temporary file.
            EXPECT_EQ(filesIn(temps), 1u);

            // The run copies the temporary file out, then deletes it.
            DataBuffer out;
            OutputDataBuffer output(&out);
            pipeline.setOutput(&output);
            uint32_t crc = 0;
            ASSERT_TRUE(pipeline.zipStreamingPipeline(crc, &log, 4, false));
            EXPECT_EQ(asString(out), asString(plain));
            EXPECT_EQ(filesIn(temps), 0u);
        }
    }
}

TEST(ZipPipelineFiles, CompressToTempUsesAFileForLargeSources) {
    TempDir dir, temps;
    auto plain = streams_test::randomBytes(6500000, 33);  // above the in-memory limit for files
    writeFile(dir / "big.bin", asString(plain));
    {
        ZipPipeline pipeline;
        pipeline.setTempDir(utf8(temps.path()).c_str());
        pipeline.setCompressionLevel(1);
        pipeline.setSourceFile(utf8(dir / "big.bin").c_str());
        RecordingLog log;
        ASSERT_TRUE(pipeline.compressToTemp(&log));
        EXPECT_TRUE(log.hasInfo("Source file too large to compress to memory."));
        EXPECT_TRUE(pipeline.sourceIsTemp());
        EXPECT_TRUE(pipeline.sourceCompressed());
        // Counts the plain bytes read from the file, not the size of the compressed temporary
        // file.
        EXPECT_EQ(pipeline.inputByteCount(), 6500000u);
        EXPECT_EQ(filesIn(temps), 1u);

        DataBuffer out;
        OutputDataBuffer output(&out);
        pipeline.setOutput(&output);
        uint32_t crc = 0;
        ASSERT_TRUE(pipeline.zipStreamingPipeline(crc, &log, 5, false));  // inflates the temp file
        EXPECT_EQ(crc, crc32Buffer(plain.data(), 6500000));
        EXPECT_EQ(out.getSize(), 6500000u);
    }
    // Leaving the scope destroyed the pipeline, and with it the temporary file.
    EXPECT_EQ(filesIn(temps), 0u);

    ZipPipeline empty;
    // Empty memory and empty file sources both succeed with nothing to compress, each logging its
    // own informational text.
    empty.setSourceBytes("", 0);
    RecordingLog log;
    EXPECT_TRUE(empty.compressToTemp(&log));
    EXPECT_TRUE(log.hasInfo("Source is in-memory and zero-length."));
    writeFile(dir / "empty.bin", "");
    ZipPipeline emptyFile;
    emptyFile.setSourceFile(utf8(dir / "empty.bin").c_str());
    EXPECT_TRUE(emptyFile.compressToTemp(&log));
    EXPECT_TRUE(log.hasInfo("Source is an empty file."));
}

TEST(ZipPipelineFiles, InflateToTempFailureStillReplacesTheSource) {
    TempDir temps;
    std::string cut = deflated(sample(50000, 34));
    // Halving the deflate stream makes the inflate fail partway through.
    cut.resize(cut.size() / 2);
    ZipPipeline pipeline;
    pipeline.setTempDir(utf8(temps.path()).c_str());
    pipeline.setSourceBytes(cut.data(), static_cast<uint32_t>(cut.size()));
    pipeline.setSourceCompressed(true);
    RecordingLog log;
    EXPECT_FALSE(pipeline.inflateToTemp("InflateToTemp3", &log));
    EXPECT_TRUE(log.hasError("Failed to inflate from data buffer to temp file"));
    // Even on failure the source has already been switched to a temporary file and the in-memory
    // bytes emptied.
    EXPECT_TRUE(pipeline.sourceIsTemp());
    EXPECT_EQ(pipeline.sourceBytes().getSize(), 0u);
}

}  // namespace
