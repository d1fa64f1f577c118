#pragma once

#include "log/ErrorLog.h"
#include "log/LogBase.h"
#include "text/StringBuffer.h"

// Keeps the whole record in memory, renders it as XML, HTML or indented
// text, and can append every entry as a line to a text file. Not
// synchronised: one logger is used by one thread at a time (each worker
// of a parallel job keeps its own).
class Logger : public LogBase {
public:
    Logger() = default;

    void logAsXml(StringBuffer& out) override;
    void logAsHtml(StringBuffer& out) override;
    void logAsText(StringBuffer& out) override;
    bool logError(const char* text) override;
    bool logInfo(const char* text) override;
    bool logText(const char* text) override;
    bool clearLog() override;
    bool enterContext(const char* name, bool flag) override;
    bool leaveContext() override;
    bool logData(const char* key, const char* value) override;

    // Lines are appended to this file as entries are written; empty: none.
    void setLineFile(const char* path);
    const char* lineFile() const { return m_lineFile.getString(); }
    const ErrorLog& record() const { return m_log; }

private:
    bool addEntry(LogNode::Kind kind, const char* text);
    void writeLine(const char* first, const char* separator, const char* second);

    ErrorLog m_log;
    int m_depth = 0;
    StringBuffer m_lineFile;
};
