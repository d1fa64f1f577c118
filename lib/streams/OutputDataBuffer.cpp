#include "streams/OutputDataBuffer.h"

#include <cstring>

#include "log/LogBase.h"
#include "platform/DataBuffer.h"
#include "platform/Memory.h"
#include "text/StringBuffer.h"

OutputDataBuffer::OutputDataBuffer(DataBuffer* target)
    : m_target(target), m_index(target ? target->getSize() : 0) {}

bool OutputDataBuffer::growTarget(uint32_t newCapacity) {
    uint8_t* block = static_cast<uint8_t*>(qv::allocBytes(newCapacity));
    if (block == nullptr) return false;
    uint32_t size = m_target->getSize();
    if (size) std::memcpy(block, m_target->getData(), size);
    m_target->adoptData(block, newCapacity);
    m_target->setSize(size);
    return true;
}

uint32_t OutputDataBuffer::write(const void* data, uint32_t elementSize, uint32_t count,
                                 ProgressMonitor*, LogBase* log) {
    if (data == nullptr || elementSize == 0 || count == 0) return 0;
    if (m_failed || m_target == nullptr) return 0;

    uint64_t n = static_cast<uint64_t>(elementSize) * count;
    uint64_t needed = m_index + n + 8;
    if (m_target->capacity() < needed) {
        uint64_t grown = needed + needed / 2;
        if (grown > UINT32_MAX || !growTarget(static_cast<uint32_t>(grown))) {
            if (log) {
                log->logError("Failed to allocate memory for output data buffer.");
                log->logDataInt64("ensureSz0", static_cast<int64_t>(needed));
                log->logDataInt64("ensureSz", static_cast<int64_t>(grown));
                log->logDataInt64("m_idx", m_index);
                log->logDataInt64("size", elementSize);
                log->logDataInt64("count", count);
            }
            m_failed = true;
            return 0;
        }
    }

    uint32_t size = m_target->getSize();
    if (m_index > size) {
        // Fill the gap left by a seek beyond the end with zeros.
        std::memset(m_target->getData() + size, 0, m_index - size);
    }
    std::memcpy(m_target->getData() + m_index, data, static_cast<size_t>(n));
    m_index += static_cast<uint32_t>(n);
    if (m_target->getSize() < m_index) m_target->setSize(m_index);
    return count;
}

uint32_t OutputDataBuffer::write64(const void* data, uint64_t elementSize, uint32_t count,
                                   ProgressMonitor* monitor, LogBase* log) {
    return write(data, static_cast<uint32_t>(elementSize), count, monitor, log);
}

bool OutputDataBuffer::moveToEnd(LogBase*) {
    if (m_target == nullptr) return false;
    m_index = m_target->getSize();
    return true;
}

bool OutputDataBuffer::seekAbsolute(uint64_t position, LogBase*) {
    if (m_failed || position > UINT32_MAX || m_target == nullptr) return false;
    m_index = static_cast<uint32_t>(position);
    if (m_index >= m_target->getSize() && m_target->capacity() < static_cast<uint64_t>(m_index) + 1) {
        if (!growTarget(m_index + 1)) return false;
    }
    return true;
}

uint64_t OutputDataBuffer::currentPosition() { return m_target ? m_index : 0; }

bool OutputDataBuffer::restart(LogBase*) {
    m_index = 0;
    if (m_target) m_target->clear();
    return true;
}

void OutputDataBuffer::describe(StringBuffer& text) { text.setString("memory"); }

void OutputDataBuffer::appendContentTo(DataBuffer& buffer) {
    if (m_target) buffer.append(m_target->getData(), m_target->getSize());
}

bool OutputDataBuffer::reserve(uint32_t bytes) {
    if (m_target == nullptr) return true;
    return m_target->capacity() >= bytes || growTarget(bytes);
}
