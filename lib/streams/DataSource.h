#pragma once
#include <cstdint>

class LogBase;
class Output;
class ProgressMonitor;

// Pull side of a byte stream. The base class is a source that has ended:
// reads deliver nothing and seeks fail. Every chunk read is counted and
// reported to the attached progress monitor.
class DataSource {
public:
    DataSource() = default;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;
    virtual ~DataSource() = default;

    // Reads up to maxBytes. Success with 0 bytes is possible at the end of
    // some sources; see each source for how it reports its end.
    virtual bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase* log);
    // Like getNextChunk, but reading nothing is a failure.
    virtual bool readNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase* log);
    virtual bool endOfStream();
    virtual bool seekAbsolute(int64_t position, LogBase* log);
    virtual bool seekRelative(int64_t delta, LogBase* log);
    virtual int64_t currentPosition();
    virtual void rewind();
    // Finds the little-endian 32-bit signature and leaves the source just
    // after it; skipped counts the bytes passed over before it.
    virtual bool scanForSignature(uint32_t signature, uint64_t& skipped, LogBase* log);
    // Drops count bytes; running out of data first is not a failure.
    virtual bool discardBytes(int64_t count, LogBase* log);

    uint64_t totalBytesRead() const { return m_totalBytesRead; }
    void setProgressMonitor(ProgressMonitor* monitor) { m_monitor = monitor; }
    ProgressMonitor* progressMonitor() const { return m_monitor; }

    // Copies everything left into output, in 20,000-byte chunks.
    bool copyToOutput(Output* output, ProgressMonitor* monitor, LogBase* log);

protected:
    // Counts n delivered bytes and reports them; false when the
    // application asked to abort ("Aborted by application" is logged).
    bool countDelivered(uint64_t n, LogBase* log);

private:
    uint64_t m_totalBytesRead = 0;
    ProgressMonitor* m_monitor = nullptr;
};
