#include "streams/ProgressMonitor.h"

#include "platform/Clock.h"

// The system's tick count: std::chrono would bring the C++ run-time's
// exception support and thread library into the self-extractor.
uint32_t ProgressMonitor::now() { return qv::millisecondTicks(); }

uint32_t ProgressMonitor::percentOf(int64_t done, int64_t total) {
    if (total <= 0) return 100;
    while (total > 1000000) {
        total /= 10;
        done /= 10;
    }
    return static_cast<uint32_t>(done * 100 / total);
}

void ProgressMonitor::setTotal(uint32_t total) {
    m_total = total;
    m_done = 0;
    m_lastPercent = 0;
    m_aborted = false;
}

void ProgressMonitor::reportBytes(int64_t count, bool& abort) {
    abort = false;
    uint32_t before = percentOf(m_done, m_total);
    uint32_t after = 0;
    if (!m_countingOff) {
        m_done += count;
        if (m_done > m_total) m_done = m_total;
        after = percentOf(m_done, m_total);
    }
    if (m_callback == nullptr) return;

    if (!m_countingOff && after > before && after > m_lastPercent) {
        m_lastTick = now();
        if (m_hold100 && after == 100) return;
        m_lastPercent = after;
        m_callback->percentDone(after, abort);
        if (abort) m_aborted = true;
        return;
    }
    if (m_heartbeatsOff || m_heartbeatInterval == 0) return;
    uint32_t tick = now();
    if (tick - m_lastTick > m_heartbeatInterval) {
        m_lastHeartbeat = m_lastTick = tick;
        m_callback->heartbeat(abort);
        if (abort) m_aborted = true;
    }
}

void ProgressMonitor::addBytesQuietly(int64_t count) {
    if (m_countingOff) return;
    uint32_t before = percentOf(m_done, m_total);
    m_done += count;
    if (m_done > m_total) m_done = m_total;
    uint32_t after = percentOf(m_done, m_total);
    if (m_callback == nullptr || after <= before || after <= m_lastPercent) return;
    m_lastTick = now();
    if (m_hold100 && after == 100) return;
    m_lastPercent = after;
    bool ignored = false;
    m_callback->percentDone(after, ignored);
}

uint32_t ProgressMonitor::setDone(int64_t done, bool& abort) {
    abort = false;
    uint32_t before = percentOf(m_done, m_total);
    m_done = done < m_total ? done : m_total;
    uint32_t after = percentOf(m_done, m_total);
    if (m_callback != nullptr && after > before && after > m_lastPercent &&
        !(m_hold100 && after == 100)) {
        m_lastTick = now();
        m_lastPercent = after;
        m_callback->percentDone(after, abort);
        if (abort) m_aborted = true;
    }
    return after;
}

void ProgressMonitor::finish() {
    if (m_total > m_done) addBytesQuietly(m_total - m_done);
    if (m_hold100 && m_callback != nullptr) {
        m_lastTick = now();
        bool ignored = false;
        m_callback->percentDone(100, ignored);
    }
}
