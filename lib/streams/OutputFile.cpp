#include "streams/OutputFile.h"

#include <new>

#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/FileSystem.h"
#include "streams/ProgressMonitor.h"
#include "text/StringBuffer.h"

OutputFile::OutputFile(const XString& path, int mode, bool& opened, LogBase* log) {
    m_path.copyFrom(path);
    int errorKind = 0;
    if (mode == kCreate) {
        opened = openExclusive(log);
        return;
    }
    if (mode == kAppendShared) {
        opened =
            openForReadWrite(m_path, false, m_handle, errorKind, log) && m_handle.seekToEnd(log);
        return;
    }
    opened = openForAppend(m_path, m_handle, errorKind, log);
}

OutputFile::OutputFile(QuiverHandle& handle, const XString& path) {
    m_handle.takeFrom(handle);
    m_path.copyFrom(path);
}

OutputFile::~OutputFile() = default;

bool OutputFile::openExclusive(LogBase* log) {
    deleteFile(m_path, nullptr);
    int errorKind = 0;
    return openForReadWrite(m_path, true, m_handle, errorKind, log);
}

OutputFile* OutputFile::createOutputFile(const XString& path, LogBase* log) {
    bool opened = false;
    OutputFile* output = new (std::nothrow) OutputFile(path, kCreate, opened, log);
    if (output == nullptr) {
        if (log) log->logError("OutputFile: out of memory for new object. (1)");
        return nullptr;
    }
    if (!opened) {
        delete output;
        return nullptr;
    }
    return output;
}

uint32_t OutputFile::write(const void* data, uint32_t elementSize, uint32_t count,
                           ProgressMonitor* monitor, LogBase* log) {
    return write64(data, elementSize, count, monitor, log);
}

uint32_t OutputFile::write64(const void* data, uint64_t elementSize, uint32_t count,
                             ProgressMonitor* monitor, LogBase* log) {
    if (data == nullptr || elementSize == 0 || count == 0) return 0;
    uint64_t n = elementSize * count;
    if (monitor != nullptr) {
        bool abort = false;
        monitor->reportBytes(static_cast<int64_t>(n), abort);
        if (abort) {
            if (log) log->logInfo("Aborted by application.");
            return 0;
        }
    }
    if (!m_handle.writeBytes(data, n, nullptr, log)) return 0;
    m_bytesWritten += n;
    m_position += n;
    if (m_position > m_size) m_size = m_position;
    return count;
}

bool OutputFile::moveToEnd(LogBase* log) {
    m_position = m_size;
    return m_handle.seekToEnd(log);
}

bool OutputFile::seekAbsolute(uint64_t position, LogBase* log) {
    if (!m_handle.seekAbsolute(static_cast<int64_t>(position), log)) return false;
    m_position = position;
    return true;
}

bool OutputFile::restart(LogBase* log) {
    m_bytesWritten = 0;
    if (m_position == 0) return true;
    m_handle.close();
    m_position = m_size = 0;
    return openExclusive(log);
}

void OutputFile::describe(StringBuffer& text) {
    text.setString("file");
    if (!m_path.isEmpty()) {
        text.append(": ");
        text.append(m_path.getUtf8());
    }
}

bool OutputFile::setFileTime(const FileTimeValue& time, LogBase* log) {
    if (m_handle.isOpen()) {
        m_handle.setFileTime(time, log);
        return true;
    }
    if (m_path.isEmpty() && log)
        log->logError("Cannot set file time because output file path is empty. (1a)");
    return setFileTimeByPath(m_path, time, log);
}
