#include "streams/OutputDataBuffer.h"

#include <cstring>

#include "base/DataBuffer.h"
#include "base/Memory.h"
#include "log/LogBase.h"
#include "streams/OutputFile.h"
#include "text/StringBuffer.h"

OutputDataBuffer::OutputDataBuffer(DataBuffer* target)
    : m_target(target), m_index(target ? target->getSize() : 0) {}

OutputDataBuffer::~OutputDataBuffer() { delete m_rerouteFile; }

void OutputDataBuffer::setReroute(uint32_t rerouteSize, const XString& reroutePath) {
    m_rerouteSize = rerouteSize;
    m_reroutePath.copyFrom(reroutePath);
}

bool OutputDataBuffer::reroute(LogBase* log, bool& created) {
    if (log) {
        log->logInfo("Rerouting in-memory output to file because of size.");
        log->logDataInt64("rerouteSize", m_rerouteSize);
    }
    m_rerouteFile = OutputFile::createOutputFile(m_reroutePath, log);
    created = m_rerouteFile != nullptr;
    if (!created) {
        m_rerouteFailed = true;
        return false;
    }
    uint32_t size = m_target->getSize();
    if (size > 0 && m_rerouteFile->write(m_target->getData(), size, 1, log) != 1) {
        // The content stays in memory; writing on after it would lose it.
        delete m_rerouteFile;
        m_rerouteFile = nullptr;
        m_failed = true;
        return false;
    }
    m_target->clear();
    m_target->shrinkToFit();
    return true;
}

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
                                 ProgressMonitor* monitor, LogBase* log) {
    if (data == nullptr || elementSize == 0 || count == 0) return 0;
    if (m_rerouteFile) return m_rerouteFile->write64(data, elementSize, count, monitor, log);
    if (m_failed || m_target == nullptr) return 0;

    uint64_t n = static_cast<uint64_t>(elementSize) * count;
    uint64_t needed = m_index + n + 8;
    if (m_rerouteSize != 0 && !m_reroutePath.isEmpty() && !m_rerouteFailed &&
        needed > m_rerouteSize) {
        bool created = false;
        bool moved = reroute(log, created);
        if (created) {
            if (!moved) return 0;
            return m_rerouteFile->write64(data, elementSize, count, monitor, log);
        }
    }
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

bool OutputDataBuffer::moveToEnd(LogBase* log) {
    if (m_rerouteFile) return m_rerouteFile->moveToEnd(log);
    if (m_target == nullptr) return false;
    m_index = m_target->getSize();
    return true;
}

bool OutputDataBuffer::seekAbsolute(uint64_t position, LogBase* log) {
    if (m_rerouteFile) return m_rerouteFile->seekAbsolute(position, log);
    if (m_failed || position > UINT32_MAX || m_target == nullptr) return false;
    m_index = static_cast<uint32_t>(position);
    if (m_index >= m_target->getSize() &&
        m_target->capacity() < static_cast<uint64_t>(m_index) + 1) {
        if (!growTarget(m_index + 1)) return false;
    }
    return true;
}

uint64_t OutputDataBuffer::currentPosition() {
    if (m_rerouteFile) return m_rerouteFile->currentPosition();
    return m_target ? m_index : 0;
}

bool OutputDataBuffer::restart(LogBase* log) {
    if (m_rerouteFile) return m_rerouteFile->restart(log);
    m_index = 0;
    if (m_target) m_target->clear();
    return true;
}

void OutputDataBuffer::describe(StringBuffer& text) { text.setString("memory"); }

void OutputDataBuffer::appendContentTo(DataBuffer& buffer) {
    if (m_target) buffer.append(m_target->getData(), m_target->getSize());
}

uint8_t* OutputDataBuffer::outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted) {
    granted = 0;
    if (m_rerouteFile || m_failed || m_target == nullptr) return nullptr;
    if (m_rerouteSize != 0 && !m_reroutePath.isEmpty() && !m_rerouteFailed) return nullptr;
    if (m_index > m_target->getSize()) return nullptr;
    if (wanted < minBytes) wanted = minBytes;
    // The same 8 spare bytes and the same growth as write.
    const uint64_t needed = static_cast<uint64_t>(m_index) + wanted + 8;
    if (m_target->capacity() < needed) {
        const uint64_t grown = needed + needed / 2;
        if (grown > UINT32_MAX || !growTarget(static_cast<uint32_t>(grown))) return nullptr;
    }
    granted = m_target->capacity() - m_index - 8;
    return m_target->getData() + m_index;
}

bool OutputDataBuffer::commitSpan(uint32_t length) {
    if (m_rerouteFile || m_failed || m_target == nullptr) return false;
    if (static_cast<uint64_t>(m_index) + length + 8 > m_target->capacity()) return false;
    m_index += length;
    if (m_target->getSize() < m_index) m_target->setSize(m_index);
    return true;
}

bool OutputDataBuffer::reserve(uint32_t bytes) {
    if (m_target == nullptr) return true;
    return m_target->capacity() >= bytes || growTarget(bytes);
}
