#pragma once
#include <cstdarg>

#include "text/StringBuffer.h"

// The program's own plain-text trace file, asked for with -log. Lines are
// written printf-style with the line ends the caller gives ("\r\n"); every
// writer is silent while the file is closed. The file is closed and opened
// again for appending at numbered points, so that what was written so far
// is on disk.
class RunLog {
public:
    RunLog() = default;
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;
    ~RunLog();

    // Creates or truncates path ("wb") and remembers it. False when the
    // file cannot be created; the log then stays closed.
    bool create(const char* path);
    bool isOpen() const { return m_file != nullptr; }
    const char* path() const { return m_path.getString(); }

    // Closes and reopens for appending, then writes
    // "Log opened from internal point %d\r\n". A failed reopening ends run
    // logging for good.
    void reopen(int point);
    void close();

    void write(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // text as it stands, no formatting.
    void writeText(const char* text);

private:
    void* m_file = nullptr;  // FILE*
    StringBuffer m_path;
};
