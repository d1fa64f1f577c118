#pragma once
#include <atomic>
#include <cstdint>

#include "base/QuiverObject.h"
#include "streams/DataSinks.h"
#include "streams/ZipCryptParams.h"
#include "text/StringBuffer.h"

class DataSource;

// One step of a data pipeline. It reads chunks from its source into its
// input buffer, or, without a source, takes what the processor before it
// wrote into it (a processor is itself a memory sink), and pushes its
// output into its sink, never more than the sink offers.
class DataProcessor : public MemoryDataSink, public QuiverObject, public ZipCryptParams {
public:
    DataProcessor();
    ~DataProcessor() override;

    uint64_t totalWritten() override { return m_inputCount; }
    uint64_t pendingBytes() override;
    virtual const char* processorName() { return "nothing"; }
    virtual void beginProcessing() {}
    virtual void endProcessing() {}
    // One step of work: 0 to go on, -1 on failure.
    virtual int pump(LogBase* log);

    void setSource(DataSource* source) { m_source = source; }
    DataSource* source() const { return m_source; }
    void setSink(DataSink* sink) { m_sink = sink; }
    // The input buffer, size bytes (allocated with 4 spare bytes).
    bool allocateInput(uint32_t size);
    void lendInput(uint8_t* buffer, uint32_t size);
    bool hasFailed() const { return m_failed; }
    const char* name() const { return m_name.getString(); }

    uint64_t inputCount() const { return m_inputCount; }
    uint64_t outputCount() const { return m_outputCount; }

protected:
    // Reads the next chunk from the source into the input buffer; false
    // when the read fails. Counts the bytes as input.
    bool readChunk(uint32_t& got);
    void releaseInput();

    uint8_t* m_input = nullptr;
    uint32_t m_inputSize = 0;
    bool m_ownsInput = false;
    DataSource* m_source = nullptr;
    DataSink* m_sink = nullptr;
    bool m_failed = false;
    // Input read from the source and not yet passed on.
    uint8_t* m_pendingData = nullptr;
    uint32_t m_pending = 0;
    uint64_t m_inputCount = 0;
    uint64_t m_outputCount = 0;

private:
    StringBuffer m_name;
    static std::atomic<int> s_counter;  // names stay distinct across threads
};

// A processor whose output is its input, with optional work on each byte
// as it is read (checksums) and as it is passed on (ciphers), both in
// place.
class PassThroughProcessor : public DataProcessor {
public:
    void beginProcessing() override;
    int pump(LogBase* log) override;

protected:
    virtual void inputWork(const uint8_t* data, uint32_t n) {}
    virtual void outputWork(uint8_t* data, uint32_t n) {}

private:
    int pumpFromSource(LogBase* log);
    int pumpFromBuffer(LogBase* log);
    // Passes n bytes at data on to the sink; false when the sink refuses.
    bool passOn(uint8_t* data, uint32_t n, LogBase* log);
};
