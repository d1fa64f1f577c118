/*
 * Keeps each call as a kind byte, a flag byte and two NUL-terminated texts, one after another in a
 * single growing buffer. playTo walks these records in order, repeats each call on the given log,
 * and then empties the buffer.
 */
#include "log/LogRecorder.h"

#include <cstring>

#include "base/Memory.h"

LogRecorder::~LogRecorder() { qv::freeBytes(m_bytes); }

bool LogRecorder::record(Kind kind, const char* first, const char* second, bool flag) {
    // Null texts are stored as empty strings, so playTo always finds two terminators.
    if (!first) first = "";
    if (!second) second = "";
    const size_t firstLength = std::strlen(first) + 1;
    const size_t secondLength = std::strlen(second) + 1;
    const size_t need = m_used + 2 + firstLength + secondLength;
    // Keeping need at or below half the 32-bit range lets the doubling below fit in uint32.
    if (need > UINT32_MAX / 2) return false;
    if (need > m_capacity) {
        // For example, a first record needing 40 bytes gets 256, and a need of 300 gets 600.
        const uint32_t capacity = static_cast<uint32_t>(need < 256 ? 256 : need * 2);
        uint8_t* bytes = static_cast<uint8_t*>(qv::allocBytes(capacity));
        if (!bytes) return false;
        if (m_used) std::memcpy(bytes, m_bytes, m_used);
        qv::freeBytes(m_bytes);
        m_bytes = bytes;
        m_capacity = capacity;
    }
    uint8_t* at = m_bytes + m_used;
    at[0] = kind;
    at[1] = flag ? 1 : 0;
    std::memcpy(at + 2, first, firstLength);
    std::memcpy(at + 2 + firstLength, second, secondLength);
    m_used = static_cast<uint32_t>(need);
    return true;
}

void LogRecorder::playTo(LogBase* log) {
    // With a null log nothing is played, but the records are still forgotten below.
    for (uint32_t at = 0; log && at < m_used;) {
        const Kind kind = static_cast<Kind>(m_bytes[at]);
        const bool flag = m_bytes[at + 1] != 0;
        const char* first = reinterpret_cast<const char*>(m_bytes + at + 2);
        const char* second = first + std::strlen(first) + 1;
        // Each record takes 2 header bytes plus both texts with their NULs: logData("k", "vv")
        // takes 2 + 2 + 3 = 7 bytes.
        at += static_cast<uint32_t>(2 + (second - first) + std::strlen(second) + 1);
        switch (kind) {
        case kError: log->logError(first); break;
        case kInfo: log->logInfo(first); break;
        case kText: log->logText(first); break;
        case kEnter: log->enterContext(first, flag); break;
        case kLeave: log->leaveContext(); break;
        case kData: log->logData(first, second); break;
        }
    }
    m_used = 0;
}
