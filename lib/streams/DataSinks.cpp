#include "streams/DataSinks.h"

#include "base/DataBuffer.h"
#include "streams/Output.h"

namespace {
const uint32_t kUnboundedSpace = 999999999;
}

bool OutputSink::writeChunk(const void* data, uint32_t length, LogBase* log) {
    if (m_output == nullptr) return false;
    if (length == 0) return true;
    if (data == nullptr) return false;
    crcIfOn(data, length);
    if (m_output->write(data, 1, length, log) < length) {
        m_writeFailed = true;
        m_output = nullptr;
        return false;
    }
    reportToMonitor(length);
    m_totalWritten += length;
    return true;
}

unsigned char* OutputSink::outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted) {
    granted = 0;
    m_span = m_output != nullptr ? m_output->outputSpan(minBytes, wanted, granted) : nullptr;
    if (m_span == nullptr) granted = 0;
    return m_span;
}

bool OutputSink::commitSpan(uint32_t length, LogBase*) {
    if (m_output == nullptr || m_span == nullptr) return false;
    if (length == 0) return true;
    crcIfOn(m_span, length);
    if (!m_output->commitSpan(length)) {
        m_writeFailed = true;
        m_output = nullptr;
        m_span = nullptr;
        return false;
    }
    m_span += length;
    reportToMonitor(length);
    m_totalWritten += length;
    return true;
}

bool OutputSink::spaceAvailable(uint32_t& bytes) {
    bytes = kUnboundedSpace;
    return true;
}

bool DataBufferSink::writeChunk(const void* data, uint32_t length, LogBase*) {
    if (m_target == nullptr) return false;
    // A failed growth loses the buffer's content, so it must not pass as
    // a successful write.
    if (!m_target->append(data, length)) return false;
    crcIfOn(data, length);
    m_totalWritten += length;
    return true;
}

bool DataBufferSink::spaceAvailable(uint32_t& bytes) {
    bytes = 2147483647u;
    return true;
}

bool NullDataSink::writeChunk(const void* data, uint32_t length, LogBase*) {
    if (data == nullptr || length == 0) return true;
    crcIfOn(data, length);
    m_totalWritten += length;
    reportToMonitor(length);
    return true;
}

bool NullDataSink::spaceAvailable(uint32_t& bytes) {
    bytes = kUnboundedSpace;
    return true;
}

bool MemoryDataSink::writeChunk(const void* data, uint32_t length, LogBase*) {
    if (data == nullptr || length == 0) return true;
    uint32_t appended = m_buffer.appendBytes(data, length);
    crcIfOn(data, appended);
    m_totalWritten += appended;
    reportToMonitor(appended);
    return appended == length;
}

bool MemoryDataSink::spaceAvailable(uint32_t& bytes) {
    bytes = m_buffer.freeSpace();
    return bytes > 0;
}
