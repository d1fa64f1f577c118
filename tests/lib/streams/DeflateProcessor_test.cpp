#include "streams/DeflateProcessor.h"

#include <gtest/gtest.h>

#include "AllocFailure.h"
#include "StreamsTestSupport.h"
#include "base/DataBuffer.h"
#include "streams/DataPipeline.h"
#include "streams/MemoryDataSource.h"
#include "streams/OutputDataBuffer.h"
#include "streams/PipelineHelp.h"


using streams_test::CappedSink;
using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

#ifndef _WIN32
using streams_test::zlibCrc;
using streams_test::zlibRawDeflate;

std::vector<uint8_t> mixedInput(size_t n) {
    // Text-like runs with random stretches: exercises matches and literals.
    std::vector<uint8_t> v = streams_test::randomBytes(n, 11);
    const char* words[] = {"stream ", "pipeline ", "sink ", "deflate ", "\n"};
    size_t i = 0;
    unsigned k = 0;
    while (i < n) {
        if ((k / 7) % 3 != 2) {
            for (const char* w = words[k % 5]; *w && i < n; ++w) v[i++] = static_cast<uint8_t>(*w);
        } else {
            i += 40;
        }
        ++k;
    }
    return v;
}


TEST(DeflateProcessor, OutputEqualsZlibAtEveryLevelWhateverTheSinkTakes) {
    auto data = mixedInput(200001);
    uint32_t expectedCrc = zlibCrc(data);
    for (int level = 1; level <= 9; ++level) {
        auto expected = zlibRawDeflate(data, level);
        for (uint32_t space : {1u, 1000u, 999999u}) {
            if (space == 1 && level % 4 != 1) continue;  // byte-by-byte for a few levels
            MemoryDataSource src(data.data(), static_cast<uint32_t>(data.size()));
            DeflateProcessor processor(level, true, false);
            ASSERT_TRUE(processor.allocateInput(60000));
            CappedSink sink(space);
            processor.setSource(&src);
            processor.setSink(&sink);
            DataPipeline pipeline;
            pipeline.addProcessor(&processor);
            ASSERT_TRUE(pipeline.runPipeline(nullptr, nullptr)) << level;
            EXPECT_FALSE(sink.overOffered);
            EXPECT_TRUE(sink.isFinished());
            EXPECT_EQ(sink.received, expected) << "level " << level << " space " << space;
            EXPECT_EQ(processor.finalCrc(), expectedCrc);
            EXPECT_EQ(processor.inputCount(), data.size());
            EXPECT_EQ(processor.outputCount(), expected.size());
        }
    }
}

TEST(DeflateProcessor, EmptySourceStillEndsTheStream) {
    MemoryDataSource src(nullptr, 0);
    DeflateProcessor processor(6, true, true);
    ASSERT_TRUE(processor.allocateInput(1000));
    CappedSink sink(100);
    processor.setSource(&src);
    processor.setSink(&sink);
    DataPipeline pipeline;
    pipeline.addProcessor(&processor);
    ASSERT_TRUE(pipeline.runPipeline(nullptr, nullptr));
    EXPECT_EQ(sink.received, zlibRawDeflate({}, 6));
    EXPECT_TRUE(sink.isFinished());
    EXPECT_EQ(processor.finalCrc(), 0u);
    EXPECT_EQ(processor.adler32(), 1u);
}

TEST(PipelineHelpDeflate, MemoryAndSourceRoadsGiveZlibsBytes) {
    auto data = mixedInput(150000);
    auto expected = zlibRawDeflate(data, 6);
    PipelineHelp help;
    DeflateResult result;
    DataBuffer out1;
    OutputDataBuffer output1(&out1);
    ASSERT_TRUE(help.deflateMemoryToOutput(data.data(), static_cast<uint32_t>(data.size()),
                                           &output1, 6, true, result, nullptr));
    ASSERT_EQ(out1.getSize(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out1.getData()));
    EXPECT_EQ(result.crc, zlibCrc(data));
    EXPECT_EQ(result.inputBytes, data.size());
    EXPECT_EQ(result.outputBytes, expected.size());

    MemoryDataSource src(data.data(), static_cast<uint32_t>(data.size()));
    DataBuffer out2;
    OutputDataBuffer output2(&out2);
    ASSERT_TRUE(help.deflateSourceToOutput(&src, &output2, 6, false, result, nullptr));
    ASSERT_EQ(out2.getSize(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out2.getData()));
    EXPECT_EQ(result.crc, 0u);  // not asked for
}

TEST(PipelineHelpDeflate, SetupFailuresAndAbortHaveTheirTexts) {
    auto data = mixedInput(300000);
    PipelineHelp help;
    DeflateResult result;
    Output discard;
    // Blocks of 60,001 bytes or more: the 60,004-byte input buffer, then
    // the compressor's window.
    struct Case {
        int allowed;
        const char* text;
    } cases[] = {{0, "Failed to setup deflate processor. (1)"},
                 {1, "Failed to setup deflate processor. (4)"}};
    for (const auto& c : cases) {
        RecordingLog log;
        {
            AllocFailure fail(c.allowed, 60001);
            EXPECT_FALSE(help.deflateMemoryToOutput(data.data(), 300000, &discard, 6, true, result, &log));
        }
        EXPECT_TRUE(log.hasError(c.text)) << c.text;
    }
    RecordingLog log;
    EXPECT_FALSE(help.deflateMemoryToOutput(nullptr, 5, &discard, 6, true, result, &log));
    EXPECT_TRUE(log.hasError("Failed to setup deflate processor. (1)"));

    RecordingCallback cb;
    cb.abortAtPercent = 3;
    ProgressMonitor monitor(&cb);
    monitor.setTotal(300000);  // counts the compressed bytes the sink takes
    PipelineHelp watched(&monitor);
    RecordingLog abortLog;
    auto random = streams_test::randomBytes(300000, 3);
    EXPECT_FALSE(watched.deflateMemoryToOutput(random.data(), 300000, &discard, 6, true, result, &abortLog));
    EXPECT_TRUE(abortLog.hasError("Application aborted data pipeline."));
}
#endif

}  // namespace
