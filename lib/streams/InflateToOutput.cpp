#include "streams/InflateToOutput.h"

#include <memory>
#include <new>

#include "base/DataBuffer.h"
#include "compress/Inflater.h"
#include "log/LogBase.h"
#include "platform/DataBufferLoad.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "streams/DataSinks.h"
#include "streams/FileDataSource.h"
#include "streams/InflateAdapters.h"
#include "text/XString.h"

namespace {

// Larger compressed files are streamed rather than loaded.
const int64_t kInflateInMemoryLimit = 4000000;

// The texts an inflation logs for each way it can fail.
struct InflateTexts {
    const char* internalError;
    const char* aborted;
    const char* sinkFailed;
    const char* damaged;
};

const InflateTexts kMemoryTexts = {"Internal error in huffman decoding.",
                                   "Inflate aborted by application.", "Sink write failed.",
                                   "Inflate from memory failed: the deflate data is damaged."};

// The inflater holds its window and tables: too large for some stacks.
std::unique_ptr<Inflater> newInflater(LogBase* log) {
    std::unique_ptr<Inflater> inflater(new (std::nothrow) Inflater);
    if (!inflater && log) log->logAllocationFailure(1, sizeof(Inflater));
    return inflater;
}

// Logs why an inflation failed, when it did; false then.
bool judgeInflation(const Inflater& inflater, bool complete, bool aborted, bool writeFailed,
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

// Inflates data[0, length) or, when source is given, the source, into
// output.
bool inflateRoad(const uint8_t* data, uint32_t length, DataSource* source, Output* output,
                 uint32_t& crcOut, uint32_t* overrunOut, const InflateTexts& texts,
                 ProgressMonitor* monitor, LogBase* log, bool verbose) {
    std::unique_ptr<Inflater> inflater = newInflater(log);
    if (!inflater) return false;
    OutputSink sink(output);
    sink.setComputeCrc(true);
    sink.setProgressMonitor(monitor);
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
    if (!judgeInflation(*inflater, complete, sink.isAborted(), sink.writeFailed(), texts, log))
        return false;
    crcOut = sink.getCrc();
    return true;
}

}  // namespace

bool inflateMemoryToOutput(const uint8_t* data, uint32_t length, Output* output, uint32_t& crcOut,
                           ProgressMonitor* monitor, LogBase* log) {
    crcOut = 0;
    if (data == nullptr) {
        if (log) log->logError("No input data");
        return false;
    }
    return inflateRoad(data, length, nullptr, output, crcOut, nullptr, kMemoryTexts, monitor, log,
                       false);
}

bool inflateSourceToOutput(DataSource* source, Output* output, ProgressMonitor* monitor,
                           LogBase* log, uint32_t& overrunOut, uint32_t& crcOut, bool verbose) {
    crcOut = 0;
    overrunOut = 0;
    static const InflateTexts kTexts = {
        "Failed to inflate from data source (2)", "Inflate aborted by application..",
        "Failed to inflate from data source because sink write failed.",
        "Failed to inflate from data source: the deflate data is damaged."};
    if (!inflateRoad(nullptr, 0, source, output, crcOut, &overrunOut, kTexts, monitor, log,
                     verbose)) {
        if (verbose && log) log->logInfo("Inflate failed.");
        return false;
    }
    if (verbose && log) log->logDataHex("inflatorOutputCrc", crcOut);
    return true;
}

bool inflateFileToOutput(const char* utf8Path, Output* output, uint32_t& crcOut,
                         ProgressMonitor* monitor, LogBase* log, bool verbose) {
    crcOut = 0;
    if (utf8Path == nullptr || *utf8Path == '\0') {
        if (log) log->logError("Inflate failed: no input filename");
        return false;
    }
    static const InflateTexts kTexts = {"Internal error in huffman decoding.",
                                        "Inflate aborted by application.",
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
            return inflateRoad(nullptr, 0, &source, output, crcOut, nullptr, kTexts, monitor, log,
                               verbose);
        }
    }
    DataBuffer whole;
    if (!loadFile(utf8Path, whole, log)) return false;
    return inflateRoad(whole.getData(), whole.getSize(), nullptr, output, crcOut, nullptr, kTexts,
                       monitor, log, verbose);
}

bool inflateMemoryToSink(Inflater& inflater, const uint8_t* data, uint32_t length,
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
