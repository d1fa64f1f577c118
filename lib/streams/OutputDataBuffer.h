#pragma once
#include <cstdint>

#include "streams/Output.h"
#include "text/XString.h"

class OutputFile;

// Writes into a caller's DataBuffer, appending after what it already
// holds. Growth is geometric (half again of what is needed, plus 8 bytes)
// so that many appended chunks cost linear time. Once a growth fails, the
// output stays failed and keeps what was written before. With a reroute
// size and path set, content that would grow past the size moves to that
// file, and everything after follows it there.
class OutputDataBuffer : public Output {
public:
    explicit OutputDataBuffer(DataBuffer* target);
    ~OutputDataBuffer() override;

    // 0: never reroute.
    void setReroute(uint32_t rerouteSize, const XString& reroutePath);
    bool isRerouted() const { return m_rerouteFile != nullptr; }

    using Output::write;
    uint32_t write(const void* data, uint32_t elementSize, uint32_t count, ProgressMonitor* monitor,
                   LogBase* log) override;
    uint32_t write64(const void* data, uint64_t elementSize, uint32_t count,
                     ProgressMonitor* monitor, LogBase* log) override;
    bool moveToEnd(LogBase* log) override;
    bool seekAbsolute(uint64_t position, LogBase* log) override;
    uint64_t currentPosition() override;
    bool restart(LogBase* log) override;
    void describe(StringBuffer& text) override;
    void appendContentTo(DataBuffer& buffer) override;
    DataBuffer* getDataBuffer() override { return m_target; }
    bool hasFailed() override { return m_failed; }
    bool reserve(uint32_t bytes) override;
    // The buffer's storage at the write position, grown as write grows it.
    // None while a reroute is set up, after a seek past the end, or when
    // the storage cannot grow (which does not fail the output).
    uint8_t* outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted) override;
    bool commitSpan(uint32_t length) override;

private:
    // Moves the content to the reroute file. False when the file could not
    // be created (created false: no further attempt, the content stays in
    // memory) or not be written (the output has failed).
    bool reroute(LogBase* log, bool& created);
    // Grows the target's storage to exactly newCapacity bytes, keeping its
    // content when memory runs out.
    bool growTarget(uint32_t newCapacity);

    DataBuffer* m_target;
    uint32_t m_index;
    bool m_failed = false;
    uint32_t m_rerouteSize = 0;
    XString m_reroutePath;
    OutputFile* m_rerouteFile = nullptr;
    bool m_rerouteFailed = false;
};
