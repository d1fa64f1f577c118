#pragma once
#include <cstdint>

#include "log/LogBase.h"

// Keeps the calls made to it, in order, to play them to another log
// later: how work done on another thread reports into the log of the
// thread that owns it, at the point where its result is taken. Records
// in memory of its own (no library object is made), so a recorder may be
// used on any one thread at a time. Calls that do not fit once memory
// runs out are dropped.
class LogRecorder : public LogBase {
public:
    LogRecorder() = default;
    ~LogRecorder() override;
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    bool logError(const char* text) override { return record(kError, text, nullptr, false); }
    bool logInfo(const char* text) override { return record(kInfo, text, nullptr, false); }
    bool logText(const char* text) override { return record(kText, text, nullptr, false); }
    bool enterContext(const char* name, bool flag) override {
        return record(kEnter, name, nullptr, flag);
    }
    bool leaveContext() override { return record(kLeave, nullptr, nullptr, false); }
    bool logData(const char* key, const char* value) override {
        return record(kData, key, value, false);
    }
    bool clearLog() override {
        m_used = 0;
        return true;
    }

    bool empty() const { return m_used == 0; }
    // Makes the recorded calls on log, in order, then forgets them.
    void playTo(LogBase* log);

private:
    enum Kind : uint8_t { kError, kInfo, kText, kEnter, kLeave, kData };
    bool record(Kind kind, const char* first, const char* second, bool flag);

    // Records: kind, flag, then the texts with their NULs.
    uint8_t* m_bytes = nullptr;
    uint32_t m_used = 0;
    uint32_t m_capacity = 0;
};
