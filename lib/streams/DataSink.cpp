#include "streams/DataSink.h"

#include "streams/ProgressMonitor.h"

bool DataSink::writeChunk(const void*, uint32_t, LogBase*) { return false; }

bool DataSink::spaceAvailable(uint32_t& bytes) {
    bytes = 0;
    return false;
}

unsigned char* DataSink::outputSpan(uint32_t, uint32_t, uint32_t& granted) {
    granted = 0;
    return nullptr;
}

bool DataSink::commitSpan(uint32_t, LogBase*) { return false; }

bool DataSink::isAborted() const { return m_monitor != nullptr && m_monitor->isAborted(); }

void DataSink::reportToMonitor(uint64_t n) {
    if (m_monitor == nullptr) return;
    bool abort = false;
    m_monitor->reportBytes(static_cast<int64_t>(n), abort);
}
