#include "streams/CrcScan.h"

#include "log/LogBase.h"
#include "platform/QuiverHandle.h"
#include "streams/CrcProcessor.h"
#include "streams/DataSinks.h"
#include "streams/FileDataSource.h"
#include "streams/MemoryDataSource.h"
#include "streams/ProcessorRun.h"

namespace {

// failAllocText is logged when the work buffer cannot be had, failRunText
// (when given) when the run fails.
bool crcScan(DataSource* source, uint32_t& crcOut, const char* failAllocText,
             const char* failRunText, ProgressMonitor* monitor, LogBase* log) {
    crcOut = 0;
    CrcProcessor processor;
    if (!processor.allocateInput(kProcessorRunBufferSize)) {
        if (log) log->logError(failAllocText);
        return false;
    }
    NullDataSink sink;
    if (!runProcessor(source, processor, sink, monitor, log)) {
        if (failRunText && log) log->logError(failRunText);
        return false;
    }
    crcOut = processor.finalCrc();
    return true;
}

}  // namespace

bool crcOfMemory(const void* data, uint32_t length, uint32_t& crcOut, ProgressMonitor* monitor,
                 LogBase* log) {
    crcOut = 0;
    if (data == nullptr) {
        if (log) log->logError("Cannot scan to find CRC, data is NULL.");
        return false;
    }
    MemoryDataSource source(data, length);
    return crcScan(&source, crcOut, "Failed to allocated temp buf (1)", nullptr, monitor, log);
}

bool crcOfSource(DataSource* source, uint32_t& crcOut, ProgressMonitor* monitor, LogBase* log) {
    return crcScan(source, crcOut, "Failed to allocated temp buf (2)", nullptr, monitor, log);
}

bool crcOfFileHandle(QuiverHandle* handle, uint32_t& crcOut, ProgressMonitor* monitor,
                     LogBase* log) {
    crcOut = 0;
    if (handle == nullptr || !handle->isOpen()) {
        if (log) log->logError("Failed to scan for CRC, file handle is not open.");
        return false;
    }
    FileDataSource source;
    source.attachHandle(handle, false);
    return crcScan(&source, crcOut, "Failed to setup CRC processor. (1)",
                   "Data pipeline did not complete!", monitor, log);
}
