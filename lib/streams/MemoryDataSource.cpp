#include "streams/MemoryDataSource.h"

#include <cstring>

void MemoryDataSource::initBorrowed(const void* data, uint32_t size) {
    m_data = static_cast<const uint8_t*>(data);
    m_size = size;
    m_position = 0;
}

bool MemoryDataSource::getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead,
                                    LogBase* log) {
    uint32_t n = 0;
    if (buffer != nullptr && buffer == m_data && maxBytes == m_size) {
        // The caller asks for the block itself: hand it out without copying.
        if (m_position != 0) {
            if (bytesRead) *bytesRead = 0;
            return false;
        }
        n = maxBytes;
    } else {
        uint64_t left = m_size - m_position;
        n = left < maxBytes ? static_cast<uint32_t>(left) : maxBytes;
        if (buffer == nullptr) n = 0;
        if (bytesRead) *bytesRead = n;
        if (n == 0) return false;
        std::memcpy(buffer, m_data + m_position, n);
    }
    if (bytesRead) *bytesRead = n;
    m_position += n;
    return countDelivered(n, log);
}

bool MemoryDataSource::readNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead,
                                     LogBase* log) {
    return getNextChunk(buffer, maxBytes, bytesRead, log);
}

bool MemoryDataSource::seekAbsolute(int64_t position, LogBase*) {
    if (position < 0) position = 0;
    m_position = static_cast<uint64_t>(position) > m_size ? m_size : position;
    return true;
}

bool MemoryDataSource::seekRelative(int64_t delta, LogBase* log) {
    return seekAbsolute(static_cast<int64_t>(m_position) + delta, log);
}

bool MemoryDataSource::scanForSignature(uint32_t signature, uint64_t& skipped, LogBase*) {
    skipped = 0;
    if (m_size < 4) return false;
    while (m_position <= m_size - 4) {
        const uint8_t* p = m_data + m_position;
        uint32_t value = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        if (value == signature) {
            m_position += 4;
            return true;
        }
        ++m_position;
        ++skipped;
    }
    return false;
}
