#include "streams/TraditionalCryptCopy.h"

#include "log/LogBase.h"
#include "streams/MemoryDataSource.h"
#include "streams/ProcessorRun.h"
#include "streams/ZipCrcProcessor.h"
#include "streams/ZipDecodeProcessor.h"

bool decodeSourceToOutput(DataSource* source, ZipCrypto& keys, Output* output,
                          ProgressMonitor* monitor, LogBase* log) {
    ZipDecodeProcessor processor;
    if (source == nullptr || !processor.allocateInput(kProcessorRunBufferSize)) {
        if (log) log->logError("Failed to setup zip decode processor. (2)");
        return false;
    }
    processor.attachDecryptor(&keys);
    return runProcessorToOutput(source, processor, output, monitor, log);
}

bool decodeMemoryToOutput(const void* data, uint32_t length, ZipCrypto& keys, Output* output,
                          ProgressMonitor* monitor, LogBase* log) {
    if (data == nullptr && length != 0) {
        if (log) log->logError("Failed to setup zip decode processor. (3)");
        return false;
    }
    MemoryDataSource source(data, length);
    return decodeSourceToOutput(&source, keys, output, monitor, log);
}

bool encryptingCopyToOutput(DataSource* source, const ZipCryptParams& settings, Output* output,
                            uint64_t& outputBytes, ProgressMonitor* monitor, LogBase* log) {
    outputBytes = 0;
    ZipCrcProcessor processor;
    processor.copySettings(settings);
    if (source == nullptr || !processor.allocateInput(kProcessorRunBufferSize)) {
        if (log) log->logError("Failed to setup CRC processor. (3)");
        return false;
    }
    if (!runProcessorToOutput(source, processor, output, monitor, log)) return false;
    outputBytes = processor.outputCount();
    return true;
}
