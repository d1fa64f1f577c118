#pragma once
#include <cstdint>

class StringBuffer;

// The diagnostics log passed as the last argument of library operations.
// LogBase itself accepts and ignores everything.
class LogBase {
public:
    virtual ~LogBase() = default;

    virtual void logAsXml(StringBuffer& out) {}
    virtual void logAsHtml(StringBuffer& out) {}
    virtual void logAsText(StringBuffer& out) {}
    virtual bool logError(const char* text) { return true; }
    virtual bool logInfo(const char* text) { return true; }
    virtual bool logText(const char* text) { return true; }
    virtual bool clearLog() { return true; }
    virtual bool enterContext(const char* name, bool flag) { return true; }
    virtual bool leaveContext() { return true; }
    virtual bool logData(const char* key, const char* value) { return true; }

    bool logDataInt(const char* key, int32_t n);
    bool logDataInt64(const char* key, int64_t n);
    bool logDataHex(const char* key, uint32_t n);
    bool logDataBytes(const char* key, const void* bytes, int n);
    bool logAllocationFailure(int point, uint32_t bytes);
};

// Discards everything.
class LogNull : public LogBase {};

// Opens a named context for the lifetime of a scope.
class LogContext {
public:
    LogContext(LogBase* log, const char* name) : m_log(log) {
        if (m_log) m_log->enterContext(name, true);
    }
    ~LogContext() {
        if (m_log) m_log->leaveContext();
    }
    LogContext(const LogContext&) = delete;
    LogContext& operator=(const LogContext&) = delete;

private:
    LogBase* m_log;
};
