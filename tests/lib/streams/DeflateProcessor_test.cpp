#include "streams/DeflateProcessor.h"

#include <gtest/gtest.h>

#include "StreamsTestSupport.h"
#include "streams/DataPipeline.h"
#include "streams/MemoryDataSource.h"

using streams_test::CappedSink;

namespace {

#ifndef _WIN32
using streams_test::mixedInput;
using streams_test::zlibCrc;
using streams_test::zlibRawDeflate;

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

#endif

}  // namespace
