#include "streams/CopyToOutput.h"

#include "log/LogBase.h"
#include "streams/CrcProcessor.h"
#include "streams/FileDataSource.h"
#include "streams/MemoryDataSource.h"
#include "streams/ProcessorRun.h"

namespace {

// A missing source or work buffer logs setupFailText.
bool copyRun(DataSource* source, Output* output, uint32_t& crcOut, const char* setupFailText,
             ProgressMonitor* monitor, LogBase* log) {
    crcOut = 0;
    CrcProcessor processor;
    if (source == nullptr || !processor.allocateInput(kProcessorRunBufferSize)) {
        if (log) log->logError(setupFailText);
        return false;
    }
    if (!runProcessorToOutput(source, processor, output, monitor, log)) return false;
    crcOut = processor.finalCrc();
    return true;
}

}  // namespace

bool copyMemoryToOutput(const void* data, uint32_t length, Output* output, uint32_t& crcOut,
                        ProgressMonitor* monitor, LogBase* log) {
    MemoryDataSource source(data, length);
    return copyRun(data ? &source : nullptr, output, crcOut, "Failed to setup CRC processor. (4)",
                   monitor, log);
}

bool copyFileHandleToOutput(QuiverHandle* handle, Output* output, uint32_t& crcOut,
                            ProgressMonitor* monitor, LogBase* log) {
    FileDataSource source;
    if (handle != nullptr) source.attachHandle(handle, false);
    return copyRun(handle ? &source : nullptr, output, crcOut, "Failed to setup CRC processor. (7)",
                   monitor, log);
}
