#include "streams/PipelineHelp.h"

#include <memory>
#include <new>

#include "compress/InflateState2.h"
#include "log/LogBase.h"
#include "streams/CrcProcessor.h"
#include "streams/DataPipeline.h"
#include "streams/DataSinks.h"
#include "streams/DeflateProcessor.h"
#include "streams/InflateAdapters.h"
#include "streams/MemoryDataSource.h"
#include "streams/ZipCrcProcessor.h"
#include "streams/ZipDecodeProcessor.h"

namespace {

const uint32_t kWorkBufferSize = 60000;

// The inflater holds its window and tables: too large for some stacks.
std::unique_ptr<InflateState2> newInflater(LogBase* log) {
    std::unique_ptr<InflateState2> inflater(new (std::nothrow) InflateState2);
    if (!inflater && log) log->logAllocationFailure(1, sizeof(InflateState2));
    return inflater;
}

void logDamage(LogBase* log, const char* text, const InflateState2& inflater) {
    if (log == nullptr) return;
    log->logError(text);
    log->logData("reason", InflateState2::faultText(inflater.fault()));
}

}  // namespace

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

bool PipelineHelp::decodeSourceToOutput(DataSource* source, PwdProtect& keys, Output* output,
                                        LogBase* log) {
    ZipDecodeProcessor processor;
    processor.copySettings(*this);
    if (source == nullptr || !processor.allocateInput(kWorkBufferSize)) {
        if (log) log->logError("Failed to setup zip decode processor. (2)");
        return false;
    }
    processor.attachDecryptor(&keys);
    return runToOutput(source, processor, output, log);
}

bool PipelineHelp::decodeMemoryToOutput(const void* data, uint32_t length, PwdProtect& keys,
                                        Output* output, LogBase* log) {
    if (data == nullptr && length != 0) {
        if (log) log->logError("Failed to setup zip decode processor. (3)");
        return false;
    }
    MemoryDataSource source(data, length);
    return decodeSourceToOutput(&source, keys, output, log);
}

bool PipelineHelp::encryptingCopyToOutput(DataSource* source, Output* output, uint64_t& outputBytes,
                                          LogBase* log) {
    outputBytes = 0;
    ZipCrcProcessor processor;
    processor.copySettings(*this);
    if (source == nullptr || !processor.allocateInput(kWorkBufferSize)) {
        if (log) log->logError("Failed to setup CRC processor. (3)");
        return false;
    }
    if (!runToOutput(source, processor, output, log)) return false;
    outputBytes = processor.outputCount();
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

bool PipelineHelp::inflateMemoryToOutput(const uint8_t* data, uint32_t length, Output* output,
                                         uint32_t& crcOut, LogBase* log) {
    crcOut = 0;
    if (data == nullptr) {
        if (log) log->logError("No input data");
        return false;
    }
    std::unique_ptr<InflateState2> inflater = newInflater(log);
    if (!inflater) return false;
    FileDataSink sink(output);
    sink.setComputeCrc(true);
    sink.setProgressMonitor(m_monitor);
    InflateToDataSink adapter(sink);
    inflater->setSink(&adapter);
    inflater->inflateDataB(data, length, log, false);
    if (inflater->hasInternalError()) {
        if (log) log->logError("Internal error in huffman decoding.");
        return false;
    }
    if (sink.writeFailed()) {
        if (log) log->logError("Sink write failed.");
        return false;
    }
    if (sink.isAborted()) {
        if (log) log->logError("Inflate aborted by application.");
        return false;
    }
    if (inflater->fault() != InflateFault::None) {
        logDamage(log, "Inflate from memory failed: the deflate data is damaged.", *inflater);
        return false;
    }
    crcOut = sink.getCrc();
    return true;
}

bool PipelineHelp::inflateSourceToOutput(DataSource* source, Output* output, LogBase* log,
                                         uint32_t& overrunOut, uint32_t& crcOut, bool verbose) {
    crcOut = 0;
    overrunOut = 0;
    std::unique_ptr<InflateState2> inflater = newInflater(log);
    if (!inflater) return false;
    FileDataSink sink(output);
    sink.setComputeCrc(true);
    sink.setProgressMonitor(m_monitor);
    InflateToDataSink sinkAdapter(sink);
    InflateFromDataSource sourceAdapter(*source);
    inflater->setSink(&sinkAdapter);
    bool ok = inflater->inflateFromSource(&sourceAdapter, log, verbose, &overrunOut);
    if (inflater->hasInternalError()) {
        if (log) log->logError("Failed to inflate from data source (2)");
        return false;
    }
    if (sink.isAborted()) {
        if (log) log->logError("Inflate aborted by application..");
        return false;
    }
    if (sink.writeFailed()) {
        if (log) log->logError("Failed to inflate from data source because sink write failed.");
        return false;
    }
    if (!ok) {
        logDamage(log, "Failed to inflate from data source: the deflate data is damaged.", *inflater);
        return false;
    }
    crcOut = sink.getCrc();
    if (verbose && log) log->logDataHex("inflatorOutputCrc", crcOut);
    return true;
}
