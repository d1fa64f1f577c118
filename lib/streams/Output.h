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
    // Memory for the next bytes, to be filled in place and then committed:
    // at least minBytes (about wanted, or more) at the write position, with
    // what lies before it unchanged; null when the output has none. A later
    // call may move the memory.
    virtual uint8_t* outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted);
    // The span's first length bytes count as written.
    virtual bool commitSpan(uint32_t length);

    uint32_t write(const void* data, uint32_t elementSize, uint32_t count, LogBase* log) {
        return write(data, elementSize, count, nullptr, log);
    }
};
