#include "streams/PipelineHelp.h"

#include <memory>
#include <new>

#include "base/DataBuffer.h"
#include "compress/Inflater.h"
#include "log/LogBase.h"
#include "platform/DataBufferLoad.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "streams/CrcProcessor.h"
#include "streams/DataPipeline.h"
#include "streams/DataSinks.h"
#include "streams/DeflateProcessor.h"
#include "streams/FileDataSource.h"
#include "streams/InflateAdapters.h"
#include "streams/MemoryDataSource.h"
#include "streams/ZipCrcProcessor.h"
#include "streams/ZipDecodeProcessor.h"
#include "text/XString.h"

namespace {

const uint32_t kWorkBufferSize = 60000;
// Larger compressed files are streamed rather than loaded.
const int64_t kInflateInMemoryLimit = 4000000;

// The inflater holds its window and tables: too large for some stacks.
std::unique_ptr<Inflater> newInflater(LogBase* log) {
    std::unique_ptr<Inflater> inflater(new (std::nothrow) Inflater);
    if (!inflater && log) log->logAllocationFailure(1, sizeof(Inflater));
    return inflater;
}

}  // namespace

bool PipelineHelp::crcScan(DataSource* source, uint32_t& crcOut, const char* failAllocText,
                           const char* failRunText, LogBase* log) {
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
    if (!pipeline.addProcessor(&processor) || !pipeline.runPipeline(m_monitor, log)) {
        if (failRunText && log) log->logError(failRunText);
        return false;
    }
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
    return crcScan(&source, crcOut, "Failed to allocated temp buf (1)", nullptr, log);
}

bool PipelineHelp::crcOfSource(DataSource* source, uint32_t& crcOut, LogBase* log) {
    return crcScan(source, crcOut, "Failed to allocated temp buf (2)", nullptr, log);
}

bool PipelineHelp::runToOutput(DataSource* source, DataProcessor& processor, Output* output,
                               LogBase* log) {
    OutputSink sink(output);
    sink.setProgressMonitor(m_monitor);
    processor.setSource(source);
    processor.setSink(&sink);
    DataPipeline pipeline;
    return pipeline.addProcessor(&processor) && pipeline.runPipeline(m_monitor, log);
}

bool PipelineHelp::copyRun(DataSource* source, Output* output, uint32_t& crcOut, const char* setupFailText,
                           LogBase* log) {
    crcOut = 0;
    CrcProcessor processor;
    processor.copySettings(*this);
    if (source == nullptr || !processor.allocateInput(kWorkBufferSize)) {
        if (log) log->logError(setupFailText);
        return false;
    }
    if (!runToOutput(source, processor, output, log)) return false;
    crcOut = processor.finalCrc();
    return true;
}

bool PipelineHelp::copyMemoryToOutput(const void* data, uint32_t length, Output* output,
                                      uint32_t& crcOut, LogBase* log) {
    MemoryDataSource source(data, length);
    return copyRun(data ? &source : nullptr, output, crcOut, "Failed to setup CRC processor. (4)", log);
}

bool PipelineHelp::decodeSourceToOutput(DataSource* source, ZipCrypto& keys, Output* output,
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

bool PipelineHelp::decodeMemoryToOutput(const void* data, uint32_t length, ZipCrypto& keys,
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

// The texts an inflate road logs for each way it can fail.
struct PipelineHelp::InflateTexts {
    const char* internalError;
    const char* aborted;
    const char* sinkFailed;
    const char* damaged;
};

bool PipelineHelp::inflateRoad(const uint8_t* data, uint32_t length, DataSource* source,
                               Output* output, uint32_t* crcOut, uint32_t* overrunOut,
                               const InflateTexts& texts, LogBase* log, bool verbose) {
    std::unique_ptr<Inflater> inflater = newInflater(log);
    if (!inflater) return false;
    OutputSink sink(output);
    sink.setComputeCrc(crcOut != nullptr);
    sink.setProgressMonitor(m_monitor);
    InflateToDataSink sinkAdapter(sink);
    inflater->setSink(&sinkAdapter);
    bool complete;
    if (source != nullptr) {
        InflateFromDataSource sourceAdapter(*source);
        uint32_t overrun = 0;
        complete = inflater->inflateFromSource(&sourceAdapter, log, verbose, &overrun);
        if (overrunOut) *overrunOut = overrun;
    } else {
        inflater->inflateWhole(data, length, log, verbose);
        complete = inflater->fault() == InflateFault::None;
    }
    if (!judgeInflation(*inflater, complete, sink.isAborted(), sink.writeFailed(), texts, log)) return false;
    if (crcOut) *crcOut = sink.getCrc();
    return true;
}

bool PipelineHelp::judgeInflation(const Inflater& inflater, bool complete, bool aborted, bool writeFailed,
                                  const InflateTexts& texts, LogBase* log) {
    const char* failure = nullptr;
    if (inflater.hasInternalError())
        failure = texts.internalError;
    else if (aborted)
        failure = texts.aborted;
    else if (writeFailed)
        failure = texts.sinkFailed;
    else if (!complete)
        failure = texts.damaged;
    if (failure == nullptr) return true;
    if (log) {
        log->logError(failure);
        if (failure == texts.damaged) log->logData("reason", Inflater::faultText(inflater.fault()));
    }
    return false;
}

const PipelineHelp::InflateTexts PipelineHelp::kMemoryTexts = {
    "Internal error in huffman decoding.", "Inflate aborted by application.", "Sink write failed.",
    "Inflate from memory failed: the deflate data is damaged."};

bool PipelineHelp::inflateMemoryToSink(Inflater& inflater, const uint8_t* data, uint32_t length,
                                       InflateSink& sink, LogBase* log) {
    if (data == nullptr) {
        if (log) log->logError("No input data");
        return false;
    }
    inflater.restart();
    inflater.setSink(&sink);
    inflater.inflateWhole(data, length, log, false);
    return judgeInflation(inflater, inflater.fault() == InflateFault::None, sink.isAborted(), false,
                          kMemoryTexts, log);
}

bool PipelineHelp::inflateMemoryToOutput(const uint8_t* data, uint32_t length, Output* output,
                                         uint32_t& crcOut, LogBase* log) {
    crcOut = 0;
    return inflateMemory(data, length, output, &crcOut, log);
}

bool PipelineHelp::inflateMemoryToOutput(const uint8_t* data, uint32_t length, Output* output,
                                         LogBase* log) {
    return inflateMemory(data, length, output, nullptr, log);
}

bool PipelineHelp::inflateMemory(const uint8_t* data, uint32_t length, Output* output,
                                 uint32_t* crcOut, LogBase* log) {
    if (data == nullptr) {
        if (log) log->logError("No input data");
        return false;
    }
    return inflateRoad(data, length, nullptr, output, crcOut, nullptr, kMemoryTexts, log, false);
}

bool PipelineHelp::inflateSourceToOutput(DataSource* source, Output* output, LogBase* log,
                                         uint32_t& overrunOut, uint32_t& crcOut, bool verbose) {
    crcOut = 0;
    overrunOut = 0;
    static const InflateTexts kTexts = {
        "Failed to inflate from data source (2)", "Inflate aborted by application..",
        "Failed to inflate from data source because sink write failed.",
        "Failed to inflate from data source: the deflate data is damaged."};
    if (!inflateRoad(nullptr, 0, source, output, &crcOut, &overrunOut, kTexts, log, verbose)) {
        if (verbose && log) log->logInfo("Inflate failed.");
        return false;
    }
    if (verbose && log) log->logDataHex("inflatorOutputCrc", crcOut);
    return true;
}

bool PipelineHelp::inflateFileToOutput(const char* utf8Path, Output* output, uint32_t& crcOut,
                                       LogBase* log, bool verbose) {
    crcOut = 0;
    if (utf8Path == nullptr || *utf8Path == '\0') {
        if (log) log->logError("Inflate failed: no input filename");
        return false;
    }
    static const InflateTexts kTexts = {
        "Internal error in huffman decoding.", "Inflate aborted by application.",
        "Inflate failed to write to output file",
        "Failed to inflate file: the deflate data is damaged."};
    XString path;
    path.setFromUtf8(utf8Path);
    bool sizeKnown = false;
    int64_t size = getFileSizeByPath(path, sizeKnown, log);
    if (sizeKnown && size > kInflateInMemoryLimit) {
        // Too large to load: stream it through a bounded buffer.
        QuiverHandle handle;
        int errorKind = 0;
        if (openForRead(path, handle, errorKind, log)) {
            FileDataSource source;
            source.attachHandle(&handle, false);
            return inflateRoad(nullptr, 0, &source, output, &crcOut, nullptr, kTexts, log, verbose);
        }
    }
    DataBuffer whole;
    if (!loadFile(utf8Path, whole, log)) return false;
    return inflateRoad(whole.getData(), whole.getSize(), nullptr, output, &crcOut, nullptr, kTexts,
                       log, verbose);
}

bool PipelineHelp::crcOfFileHandle(QuiverHandle* handle, uint32_t& crcOut, LogBase* log) {
    crcOut = 0;
    if (handle == nullptr || !handle->isOpen()) {
        if (log) log->logError("Failed to scan for CRC, file handle is not open.");
        return false;
    }
    FileDataSource source;
    source.attachHandle(handle, false);
    return crcScan(&source, crcOut, "Failed to setup CRC processor. (1)", "Data pipeline did not complete!", log);
}

bool PipelineHelp::copyFileHandleToOutput(QuiverHandle* handle, Output* output,
                                          uint32_t& crcOut, LogBase* log) {
    FileDataSource source;
    if (handle != nullptr) source.attachHandle(handle, false);
    return copyRun(handle ? &source : nullptr, output, crcOut, "Failed to setup CRC processor. (7)", log);
}

bool PipelineHelp::deflateFileHandleToOutput(QuiverHandle* handle, Output* output, int level,
                                             bool computeCrc, DeflateResult& result,
                                             LogBase* log) {
    if (handle == nullptr) {
        result = DeflateResult();
        if (log) log->logError("Failed to setup deflate processor. (3)");
        return false;
    }
    FileDataSource source;
    source.attachHandle(handle, false);
    return deflateRun(&source, output, level, computeCrc, result,
                      "Failed to setup deflate processor. (3)", log);
}
