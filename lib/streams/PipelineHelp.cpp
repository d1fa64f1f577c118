#include "streams/PipelineHelp.h"

#include "log/LogBase.h"
#include "streams/CrcProcessor.h"
#include "streams/DataPipeline.h"
#include "streams/DataSinks.h"
#include "streams/DeflateProcessor.h"
#include "streams/MemoryDataSource.h"

namespace {
const uint32_t kWorkBufferSize = 60000;
}

bool PipelineHelp::crcScan(DataSource* source, uint32_t& crcOut, const char* failAllocText,
                           LogBase* log) {
    crcOut = 0;
    CrcProcessor processor;
    processor.copySettings(*this);
    if (!processor.allocateInput(kWorkBufferSize)) {
        if (log) log->logError(failAllocText);
        return false;
    }
    NullDataSink sink;
    sink.setProgressMonitor(m_monitor);
    processor.setSource(source);
    processor.setSink(&sink);
    DataPipeline pipeline;
    if (!pipeline.addProcessor(&processor) || !pipeline.runPipeline(m_monitor, log)) return false;
    crcOut = processor.finalCrc();
    return true;
}

bool PipelineHelp::crcOfMemory(const void* data, uint32_t length, uint32_t& crcOut,
                               LogBase* log) {
    crcOut = 0;
    if (data == nullptr) {
        if (log) log->logError("Cannot scan to find CRC, data is NULL.");
        return false;
    }
    MemoryDataSource source(data, length);
    return crcScan(&source, crcOut, "Failed to allocated temp buf (1)", log);
}

bool PipelineHelp::crcOfSource(DataSource* source, uint32_t& crcOut, LogBase* log) {
    return crcScan(source, crcOut, "Failed to allocated temp buf (2)", log);
}

bool PipelineHelp::runToOutput(DataSource* source, DataProcessor& processor, Output* output,
                               LogBase* log) {
    FileDataSink sink(output);
    sink.setProgressMonitor(m_monitor);
    processor.setSource(source);
    processor.setSink(&sink);
    DataPipeline pipeline;
    return pipeline.addProcessor(&processor) && pipeline.runPipeline(m_monitor, log);
}

bool PipelineHelp::copyMemoryToOutput(const void* data, uint32_t length, Output* output,
                                      uint32_t& crcOut, LogBase* log) {
    crcOut = 0;
    CrcProcessor processor;
    processor.copySettings(*this);
    if (data == nullptr || !processor.allocateInput(kWorkBufferSize)) {
        if (log) log->logError("Failed to setup CRC processor. (4)");
        return false;
    }
    MemoryDataSource source(data, length);
    if (!runToOutput(&source, processor, output, log)) return false;
    crcOut = processor.finalCrc();
    return true;
}

bool PipelineHelp::deflateRun(DataSource* source, Output* output, int level, bool computeCrc,
                              DeflateResult& result, const char* setupFailText, LogBase* log) {
    result = DeflateResult();
    DeflateProcessor processor(level, computeCrc, false);
    processor.copySettings(*this);
    if (!processor.allocateInput(kWorkBufferSize)) {
        if (log) log->logError(setupFailText);
        return false;
    }
    if (!runToOutput(source, processor, output, log)) {
        // The compressor gets its memory when the run begins.
        if (!processor.isReady() && log) log->logError("Failed to setup deflate processor. (4)");
        return false;
    }
    result.crc = processor.finalCrc();
    result.inputBytes = processor.inputCount();
    result.outputBytes = processor.outputCount();
    return true;
}

bool PipelineHelp::deflateMemoryToOutput(const void* data, uint32_t length, Output* output,
                                         int level, bool computeCrc, DeflateResult& result,
                                         LogBase* log) {
    if (data == nullptr) {
        result = DeflateResult();
        if (log) log->logError("Failed to setup deflate processor. (1)");
        return false;
    }
    MemoryDataSource source(data, length);
    return deflateRun(&source, output, level, computeCrc, result,
                      "Failed to setup deflate processor. (1)", log);
}

bool PipelineHelp::deflateSourceToOutput(DataSource* source, Output* output, int level,
                                         bool computeCrc, DeflateResult& result, LogBase* log) {
    return deflateRun(source, output, level, computeCrc, result,
                      "Failed to setup deflate processor. (2)", log);
}
