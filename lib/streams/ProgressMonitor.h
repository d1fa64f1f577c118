#pragma once
#include <cstdint>

// The application's side of a long operation: told the whole-number
// percentage as it grows, and asked for a sign of life at intervals.
// Setting abort requests that the operation stop.
class ProgressCallback {
public:
    virtual ~ProgressCallback() = default;
    virtual void percentDone(uint32_t percent, bool& abort) = 0;
    virtual void heartbeat(bool& abort) = 0;
};

// Tracks processed bytes against an expected total for sources, sinks,
// outputs and pipelines, calls the application back and remembers, once
// and for all, that it asked to abort.
class ProgressMonitor {
public:
    ProgressMonitor() = default;
    explicit ProgressMonitor(ProgressCallback* callback) : m_callback(callback) {}

    void setCallback(ProgressCallback* callback) { m_callback = callback; }
    void setHeartbeatInterval(uint32_t milliseconds) { m_heartbeatInterval = milliseconds; }
    void setHeartbeatsOff(bool off) { m_heartbeatsOff = off; }
    void setCountingOff(bool off) { m_countingOff = off; }
    void setHold100(bool hold) { m_hold100 = hold; }

    void setTotal(uint32_t total);
    void reportBytes(int64_t count, bool& abort);
    void reportBytes32(uint32_t count, bool& abort) { reportBytes(count, abort); }
    void addBytesQuietly(int64_t count);
    uint32_t setDone(int64_t done, bool& abort);
    void finish();

    bool isAborted() const { return m_aborted; }
    int64_t total() const { return m_total; }
    int64_t done() const { return m_done; }
    uint32_t lastPercent() const { return m_lastPercent; }

    static uint32_t percentOf(int64_t done, int64_t total);

private:
    static uint32_t now();

    int64_t m_total = 0;
    int64_t m_done = 0;
    uint32_t m_lastPercent = 0;
    ProgressCallback* m_callback = nullptr;
    bool m_aborted = false;
    uint32_t m_lastTick = 0;
    uint32_t m_heartbeatInterval = 0;
    bool m_heartbeatsOff = false;
    uint32_t m_lastHeartbeat = 0;
    bool m_countingOff = false;
    bool m_hold100 = false;
};
