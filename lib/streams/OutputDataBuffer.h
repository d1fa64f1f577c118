#pragma once
#include <cstdint>

#include "streams/Output.h"

// Writes into a caller's DataBuffer, appending after what it already
// holds. Growth is geometric (half again of what is needed, plus 8 bytes)
// so that many appended chunks cost linear time. Once a growth fails, the
// output stays failed and keeps what was written before.
class OutputDataBuffer : public Output {
public:
    explicit OutputDataBuffer(DataBuffer* target);

    using Output::write;
    uint32_t write(const void* data, uint32_t elementSize, uint32_t count,
                   ProgressMonitor* monitor, LogBase* log) override;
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

private:
    // Grows the target's storage to exactly newCapacity bytes, keeping its
    // content when memory runs out.
    bool growTarget(uint32_t newCapacity);

    DataBuffer* m_target;
    uint32_t m_index;
    bool m_failed = false;
};
