#pragma once
#include <cstdint>

// A ring buffer of bytes: appended at the write index, consumed from the
// read index, the held bytes visible as at most two segments.
class StreamingBuffer {
public:
    StreamingBuffer() = default;
    StreamingBuffer(const StreamingBuffer&) = delete;
    StreamingBuffer& operator=(const StreamingBuffer&) = delete;
    ~StreamingBuffer();

    // Frees old storage; false for capacity 0 or when memory runs out.
    bool initBuffer(uint32_t capacity);
    // Appends as much of data as fits; returns how much that was.
    uint32_t appendBytes(const void* data, uint32_t n);
    void readableSegments(uint8_t*& first, uint32_t& firstLength, uint8_t*& second,
                          uint32_t& secondLength) const;
    void consumeBytes(uint32_t n);

    uint32_t capacity() const { return m_capacity; }
    uint32_t freeSpace() const { return m_free; }
    uint32_t count() const { return m_count; }
    uint32_t totalConsumed() const { return m_totalConsumed; }

private:
    void release();

    uint8_t* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_free = 0;
    uint32_t m_writeIndex = 0;
    uint32_t m_count = 0;
    uint32_t m_readIndex = 0;
    uint32_t m_totalConsumed = 0;
};
