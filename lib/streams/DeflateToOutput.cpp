#include "streams/DeflateToOutput.h"

#include "log/LogBase.h"
#include "streams/DeflateProcessor.h"
#include "streams/FileDataSource.h"
#include "streams/MemoryDataSource.h"
#include "streams/ProcessorRun.h"

namespace {

// A work buffer that cannot be had logs setupFailText.
bool deflateRun(DataSource* source, Output* output, const DeflateOptions& options,
                DeflateResult& result, const char* setupFailText, ProgressMonitor* monitor,
                LogBase* log) {
    result = DeflateResult();
    DeflateProcessor processor(options.level, options.computeCrc, false);
    if (options.encryption) processor.copySettings(*options.encryption);
    if (!processor.allocateInput(kProcessorRunBufferSize)) {
        if (log) log->logError(setupFailText);
        return false;
    }
    if (!runProcessorToOutput(source, processor, output, monitor, log)) {
        // The compressor gets its memory when the run begins.
        if (!processor.isReady() && log) log->logError("Failed to setup deflate processor. (4)");
        return false;
    }
    result.crc = processor.finalCrc();
    result.inputBytes = processor.inputCount();
    result.outputBytes = processor.outputCount();
    return true;
}

}  // namespace

bool deflateMemoryToOutput(const void* data, uint32_t length, Output* output,
                           const DeflateOptions& options, DeflateResult& result,
                           ProgressMonitor* monitor, LogBase* log) {
    if (data == nullptr) {
        result = DeflateResult();
        if (log) log->logError("Failed to setup deflate processor. (1)");
        return false;
    }
    MemoryDataSource source(data, length);
    return deflateRun(&source, output, options, result, "Failed to setup deflate processor. (1)",
                      monitor, log);
}

bool deflateSourceToOutput(DataSource* source, Output* output, const DeflateOptions& options,
                           DeflateResult& result, ProgressMonitor* monitor, LogBase* log) {
    return deflateRun(source, output, options, result, "Failed to setup deflate processor. (2)",
                      monitor, log);
}

bool deflateFileHandleToOutput(QuiverHandle* handle, Output* output, const DeflateOptions& options,
                               DeflateResult& result, ProgressMonitor* monitor, LogBase* log) {
    if (handle == nullptr) {
        result = DeflateResult();
        if (log) log->logError("Failed to setup deflate processor. (3)");
        return false;
    }
    FileDataSource source;
    source.attachHandle(handle, false);
    return deflateRun(&source, output, options, result, "Failed to setup deflate processor. (3)",
                      monitor, log);
}
