#include "streams/StreamingBuffer.h"

#include <cstring>

#include "base/Memory.h"

StreamingBuffer::~StreamingBuffer() { release(); }

void StreamingBuffer::release() {
    qv::freeBytes(m_data);
    m_data = nullptr;
    m_capacity = m_free = m_writeIndex = m_count = m_readIndex = m_totalConsumed = 0;
}

bool StreamingBuffer::initBuffer(uint32_t capacity) {
    release();
    if (capacity == 0) return false;
    m_data = static_cast<uint8_t*>(qv::allocBytes(capacity));
    if (m_data == nullptr) return false;
    m_capacity = m_free = capacity;
    return true;
}

uint32_t StreamingBuffer::appendBytes(const void* data, uint32_t n) {
    if (data == nullptr || n == 0 || m_free == 0) return 0;
    if (n > m_free) n = m_free;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t toEnd = m_capacity - m_writeIndex;
    uint32_t first = n < toEnd ? n : toEnd;
    std::memcpy(m_data + m_writeIndex, bytes, first);
    if (n > first) std::memcpy(m_data, bytes + first, n - first);
    m_writeIndex = (m_writeIndex + n) % m_capacity;
    m_count += n;
    m_free -= n;
    return n;
}

void StreamingBuffer::readableSegments(uint8_t*& first, uint32_t& firstLength, uint8_t*& second,
                                       uint32_t& secondLength) const {
    first = second = nullptr;
    firstLength = secondLength = 0;
    if (m_count == 0) return;
    uint32_t toEnd = m_capacity - m_readIndex;
    first = m_data + m_readIndex;
    firstLength = m_count < toEnd ? m_count : toEnd;
    if (m_count > firstLength) {
        second = m_data;
        secondLength = m_count - firstLength;
    }
}

void StreamingBuffer::consumeBytes(uint32_t n) {
    if (n > m_count) n = m_count;
    if (n == 0) return;
    m_readIndex = (m_readIndex + n) % m_capacity;
    m_count -= n;
    m_free += n;
    m_totalConsumed += n;
}
