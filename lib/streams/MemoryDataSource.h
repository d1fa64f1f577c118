#pragma once
#include <cstdint>

#include "streams/DataSource.h"

// A source over a block of bytes that the caller keeps alive and
// unchanged while the source is used. Reading from the end fails.
class MemoryDataSource : public DataSource {
public:
    MemoryDataSource() = default;
    MemoryDataSource(const void* data, uint32_t size) { initBorrowed(data, size); }

    void initBorrowed(const void* data, uint32_t size);

    bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase* log) override;
    bool readNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase* log) override;
    bool endOfStream() override { return m_position >= m_size; }
    bool seekAbsolute(int64_t position, LogBase* log) override;
    bool seekRelative(int64_t delta, LogBase* log) override;
    int64_t currentPosition() override { return static_cast<int64_t>(m_position); }
    void rewind() override { m_position = 0; }
    bool scanForSignature(uint32_t signature, uint64_t& skipped, LogBase* log) override;
    bool discardBytes(int64_t count, LogBase* log) override { return seekRelative(count, log); }

private:
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};
