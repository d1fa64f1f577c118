#include "streams/DataPipeline.h"

#include <gtest/gtest.h>

#include "StreamsTestSupport.h"
#include "streams/CrcProcessor.h"
#include "streams/MemoryDataSource.h"

#ifndef _WIN32
#include <zlib.h>
#endif

using streams_test::CappedSink;
using streams_test::RecordingCallback;
using streams_test::RecordingLog;

namespace {

uint32_t referenceCrc(const std::vector<uint8_t>& data) {
#ifndef _WIN32
    return static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
#else
    return crc32Buffer(data.data(), static_cast<uint32_t>(data.size()));
#endif
}

TEST(DataPipeline, EmptySourceEndsWithZeroCountsAndCrc) {
    MemoryDataSource src(nullptr, 0);
    CrcProcessor crc;
    ASSERT_TRUE(crc.allocateInput(1000));
    NullDataSink sink;
    crc.setSource(&src);
    crc.setSink(&sink);
    DataPipeline pipeline;
    pipeline.addProcessor(&crc);
    ASSERT_TRUE(pipeline.runPipeline(nullptr, nullptr));
    EXPECT_EQ(crc.finalCrc(), 0u);
    EXPECT_EQ(crc.inputCount(), 0u);
    EXPECT_EQ(crc.outputCount(), 0u);
    EXPECT_TRUE(sink.isFinished());
}

TEST(DataPipeline, SlowSinkNeverGetsMoreThanItOffers) {
    auto data = streams_test::randomBytes(100003, 3);
    for (uint32_t space : {1u, 7u, 4096u, 60000u, 200000u}) {
        MemoryDataSource src(data.data(), static_cast<uint32_t>(data.size()));
        CrcProcessor crc;
        ASSERT_TRUE(crc.allocateInput(60000));
        CappedSink sink(space);
        crc.setSource(&src);
        crc.setSink(&sink);
        DataPipeline pipeline;
        pipeline.addProcessor(&crc);
        ASSERT_TRUE(pipeline.runPipeline(nullptr, nullptr)) << space;
        EXPECT_FALSE(sink.overOffered) << space;
        EXPECT_EQ(sink.received, data) << space;
        EXPECT_EQ(crc.finalCrc(), referenceCrc(data)) << space;
        EXPECT_EQ(crc.inputCount(), data.size());
        EXPECT_EQ(crc.outputCount(), data.size());
        EXPECT_TRUE(sink.isFinished()) << space;
    }
}

TEST(DataPipeline, FinishedMarkTravelsThroughChainedProcessors) {
    // source → first CRC → second CRC (reading from its own memory sink
    // buffer) → capped sink
    auto data = streams_test::randomBytes(123457, 4);
    MemoryDataSource src(data.data(), static_cast<uint32_t>(data.size()));
    CrcProcessor first, second;
    ASSERT_TRUE(first.allocateInput(60000));
    CappedSink sink(3000);
    first.setSource(&src);
    first.setSink(&second);
    second.setSink(&sink);
    DataPipeline pipeline;
    pipeline.addProcessor(&first);
    pipeline.addProcessor(&second);
    ASSERT_TRUE(pipeline.runPipeline(nullptr, nullptr));
    EXPECT_TRUE(second.isFinished());
    EXPECT_TRUE(sink.isFinished());
    EXPECT_FALSE(sink.overOffered);
    EXPECT_EQ(sink.received, data);
    EXPECT_EQ(first.finalCrc(), referenceCrc(data));
    EXPECT_EQ(second.finalCrc(), referenceCrc(data));
    EXPECT_EQ(second.inputCount(), data.size());
    EXPECT_STREQ(first.processorName(), "CrcProcessor");
}

TEST(DataPipeline, FailuresStopTheRunWithTheirTexts) {
    auto data = streams_test::randomBytes(200000, 5);
    {
        // The application aborts at 10 percent, reported by the sink.
        RecordingCallback cb;
        cb.abortAtPercent = 10;
        ProgressMonitor monitor(&cb);
        monitor.setTotal(200000);
        MemoryDataSource src(data.data(), 200000);
        CrcProcessor crc;
        ASSERT_TRUE(crc.allocateInput(1000));
        NullDataSink sink;
        sink.setProgressMonitor(&monitor);
        crc.setSource(&src);
        crc.setSink(&sink);
        DataPipeline pipeline;
        pipeline.addProcessor(&crc);
        RecordingLog log;
        EXPECT_FALSE(pipeline.runPipeline(&monitor, &log));
        EXPECT_TRUE(log.hasError("Application aborted data pipeline."));
        EXPECT_LE(src.totalBytesRead(), 21000u);
    }
    {
        // A sink that refuses a write.
        MemoryDataSource src(data.data(), 200000);
        CrcProcessor crc;
        ASSERT_TRUE(crc.allocateInput(1000));
        CappedSink sink(500);
        sink.refuse = true;
        crc.setSource(&src);
        crc.setSink(&sink);
        DataPipeline pipeline;
        pipeline.addProcessor(&crc);
        RecordingLog log;
        EXPECT_FALSE(pipeline.runPipeline(nullptr, &log));
        EXPECT_TRUE(log.hasError("Data pipeline failure (1)"));
        EXPECT_EQ(sink.writes, 1);
    }
    {
        // A source whose read fails before its end.
        class Broken : public MemoryDataSource {
        public:
            using MemoryDataSource::MemoryDataSource;
            bool getNextChunk(void*, uint32_t, uint32_t* n, LogBase*) override {
                if (n) *n = 0;
                return false;
            }
        } src(data.data(), 200000);
        CrcProcessor crc;
        ASSERT_TRUE(crc.allocateInput(1000));
        NullDataSink sink;
        crc.setSource(&src);
        crc.setSink(&sink);
        DataPipeline pipeline;
        pipeline.addProcessor(&crc);
        RecordingLog log;
        EXPECT_FALSE(pipeline.runPipeline(nullptr, &log));
        EXPECT_TRUE(log.hasError("Data pipeline failure (1)"));
    }
}

TEST(DataPipeline, NamesCountUpward) {
    DataPipeline a, b;
    EXPECT_EQ(std::string(a.name()).rfind("DataPipeline_", 0), 0u);
    EXPECT_STRNE(a.name(), b.name());
    CrcProcessor p, q;
    EXPECT_EQ(std::string(p.name()).rfind("processor_", 0), 0u);
    EXPECT_STRNE(p.name(), q.name());
}

}  // namespace
