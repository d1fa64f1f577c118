#pragma once
#include <cstdint>

#include "crypto/ZipCRC.h"

class LogBase;
class ProgressMonitor;

// Push side of the pipeline and of the inflater. A writer first asks how
// much the sink can take (spaceAvailable) and never offers more. The
// upstream writer marks the sink finished when no more data will come.
class DataSink {
public:
    DataSink() { m_crc.beginCrc(); }
    DataSink(const DataSink&) = delete;
    DataSink& operator=(const DataSink&) = delete;
    virtual ~DataSink() = default;

    virtual bool writeChunk(const void* data, uint32_t length, LogBase* log);
    virtual uint64_t totalWritten() { return m_totalWritten; }
    virtual uint64_t pendingBytes() { return 0; }
    virtual bool spaceAvailable(uint32_t& bytes);
    // Memory to fill in place, directly after what the sink has taken, and
    // the commit that takes its first length bytes as writeChunk would;
    // sinks without such memory give null and refuse the commit.
    virtual unsigned char* outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted);
    virtual bool commitSpan(uint32_t length, LogBase* log);

    void markFinished() { m_finished = true; }
    bool isFinished() const { return m_finished; }
    uint32_t getCrc() const { return m_crc.getCrc(); }
    void setComputeCrc(bool on) { m_computeCrc = on; }
    void setProgressMonitor(ProgressMonitor* monitor) { m_monitor = monitor; }
    ProgressMonitor* progressMonitor() const { return m_monitor; }
    // Whether the application asked the attached monitor to abort.
    bool isAborted() const;

protected:
    void crcIfOn(const void* data, uint32_t length) {
        if (m_computeCrc) m_crc.updateCrc(data, length);
    }
    // Reports n accepted bytes to the monitor; its abort answer stays in
    // the monitor, where the writer's loop looks for it.
    void reportToMonitor(uint64_t n);

    uint64_t m_totalWritten = 0;

private:
    bool m_finished = false;
    ProgressMonitor* m_monitor = nullptr;
    bool m_computeCrc = false;
    ZipCRC m_crc;
};
