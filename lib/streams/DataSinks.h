#pragma once
#include <cstdint>

#include "streams/DataSink.h"
#include "streams/StreamingBuffer.h"

class DataBuffer;
class Output;

// Writes every chunk to an Output. A short write is remembered, so that a
// writer that does not test each result (the inflater) can be told later.
class OutputSink : public DataSink {
public:
    explicit OutputSink(Output* output = nullptr) : m_output(output) {}
    void setOutput(Output* output) { m_output = output; }
    bool writeFailed() const { return m_writeFailed; }

    bool writeChunk(const void* data, uint32_t length, LogBase* log) override;
    bool spaceAvailable(uint32_t& bytes) override;
    // The output's own memory, when it has some (an in-memory output).
    unsigned char* outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted) override;
    bool commitSpan(uint32_t length, LogBase* log) override;

private:
    Output* m_output;
    bool m_writeFailed = false;
    unsigned char* m_span = nullptr;
};

// Appends every chunk to a byte buffer.
class DataBufferSink : public DataSink {
public:
    explicit DataBufferSink(DataBuffer* target) : m_target(target) {}
    bool writeChunk(const void* data, uint32_t length, LogBase* log) override;
    bool spaceAvailable(uint32_t& bytes) override;

private:
    DataBuffer* m_target;
};

// Counts and drops (a CRC scan's destination).
class NullDataSink : public DataSink {
public:
    bool writeChunk(const void* data, uint32_t length, LogBase* log) override;
    bool spaceAvailable(uint32_t& bytes) override;
};

// Holds what it accepts in a ring buffer for the next processor, and
// takes no more than its free space.
class MemoryDataSink : public DataSink {
public:
    bool writeChunk(const void* data, uint32_t length, LogBase* log) override;
    uint64_t pendingBytes() override { return m_buffer.count(); }
    bool spaceAvailable(uint32_t& bytes) override;

    StreamingBuffer& buffer() { return m_buffer; }

protected:
    StreamingBuffer m_buffer;
};
