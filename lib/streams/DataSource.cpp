#include "streams/DataSource.h"

#include "base/Memory.h"
#include "log/LogBase.h"
#include "streams/Output.h"
#include "streams/ProgressMonitor.h"

namespace {

const uint32_t kChunkSize = 20000;
const uint32_t kChunkAlloc = 20008;

// A chunk buffer that lives for one call.
class ChunkBuffer {
public:
    ChunkBuffer() : m_bytes(static_cast<uint8_t*>(qv::allocBytes(kChunkAlloc))) {}
    ~ChunkBuffer() { qv::freeBytes(m_bytes); }
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    uint8_t* bytes() const { return m_bytes; }

private:
    uint8_t* m_bytes;
};

}  // namespace

bool DataSource::getNextChunk(void*, uint32_t, uint32_t* bytesRead, LogBase*) {
    if (bytesRead) *bytesRead = 0;
    return false;
}

bool DataSource::readNextChunk(void*, uint32_t, uint32_t* bytesRead, LogBase*) {
    if (bytesRead) *bytesRead = 0;
    return false;
}

bool DataSource::endOfStream() { return true; }
bool DataSource::seekAbsolute(int64_t, LogBase*) { return false; }
bool DataSource::seekRelative(int64_t, LogBase*) { return false; }
int64_t DataSource::currentPosition() { return 0; }
void DataSource::rewind() {}

bool DataSource::scanForSignature(uint32_t, uint64_t& skipped, LogBase*) {
    skipped = 0;
    return false;
}

bool DataSource::countDelivered(uint64_t n, LogBase* log) {
    m_totalBytesRead += n;
    if (m_monitor == nullptr) return true;
    bool abort = false;
    m_monitor->reportBytes(static_cast<int64_t>(n), abort);
    if (!abort) return true;
    if (log) log->logInfo("Aborted by application");
    return false;
}

bool DataSource::discardBytes(int64_t count, LogBase* log) {
    ChunkBuffer buffer;
    if (buffer.bytes() == nullptr) return false;
    while (count > 0) {
        if (endOfStream()) break;
        uint32_t want = count < kChunkSize ? static_cast<uint32_t>(count) : kChunkSize;
        uint32_t got = 0;
        if (!getNextChunk(buffer.bytes(), want, &got, log)) return false;
        if (got < want) return endOfStream();
        count -= got;
    }
    return true;
}

bool DataSource::copyToOutput(Output* output, ProgressMonitor* monitor, LogBase* log) {
    ChunkBuffer buffer;
    if (buffer.bytes() == nullptr) return false;
    LogNull discard;
    if (log == nullptr) log = &discard;
    if (endOfStream()) return true;
    uint32_t got = 0;
    while (getNextChunk(buffer.bytes(), kChunkSize, &got, log)) {
        if (got > 0) {
            uint32_t written = output->write(buffer.bytes(), 1, got, log);
            if (monitor != nullptr) {
                bool abort = false;
                monitor->reportBytes(written, abort);
                if (abort) {
                    log->logError("Copy-to-output aborted in application event callback.");
                    return false;
                }
            }
            if (written < got) {
                log->logError("Failed to write data to output.");
                return false;
            }
        }
        if (endOfStream()) break;
    }
    return true;
}
