#include "request/RunLog.h"

#include <cstdio>

namespace {

FILE* fileOf(void* file) { return static_cast<FILE*>(file); }

}  // namespace

RunLog::~RunLog() { close(); }

bool RunLog::create(const char* path) {
    close();
    m_path.setString(path);
    // Binary mode: the lines carry their own line ends.
    m_file = std::fopen(m_path.getString(), "wb");
    return m_file != nullptr;
}

void RunLog::reopen(int point) {
    if (!m_file) return;
    std::fclose(fileOf(m_file));
    // A relative path resolves against the current directory of this moment,
    // which the extraction may have changed since the log was created.
    m_file = std::fopen(m_path.getString(), "ab");
    write("Log opened from internal point %d\r\n", point);
}

void RunLog::close() {
    if (!m_file) return;
    std::fclose(fileOf(m_file));
    m_file = nullptr;
}

void RunLog::write(const char* format, ...) {
    if (!m_file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(fileOf(m_file), format, args);
    va_end(args);
}

void RunLog::writeText(const char* text) {
    if (!m_file || !text) return;
    std::fputs(text, fileOf(m_file));
}
