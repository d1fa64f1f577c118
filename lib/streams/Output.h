#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class StringBuffer;

// Push destination counted in elements (an element size times a count);
// writes return the number of whole elements written. The base class
// accepts and drops everything.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    virtual uint32_t write(const void* data, uint32_t elementSize, uint32_t count,
                           ProgressMonitor* monitor, LogBase* log);
    virtual uint32_t write64(const void* data, uint64_t elementSize, uint32_t count,
                             ProgressMonitor* monitor, LogBase* log);
    virtual ~Output() = default;
    virtual bool moveToEnd(LogBase* log);
    virtual bool seekAbsolute(uint64_t position, LogBase* log);
    virtual uint64_t currentPosition();
    virtual bool restart(LogBase* log);
    virtual void describe(StringBuffer& text);
    virtual void appendContentTo(DataBuffer& buffer);
    virtual DataBuffer* getDataBuffer();
    virtual bool hasFailed();
    virtual bool reserve(uint32_t bytes);

    uint32_t write(const void* data, uint32_t elementSize, uint32_t count, LogBase* log) {
        return write(data, elementSize, count, nullptr, log);
    }
};
