#pragma once
#include <cstdint>

#include "platform/QuiverHandle.h"
#include "streams/Output.h"
#include "text/XString.h"

class FileTimeValue;

// Writes to a file through a handle it owns, keeping the position, the
// highest position reached and the bytes written.
class OutputFile : public Output {
public:
    enum OpenMode {
        kCreate = 1,        // delete an existing file, open with exclusive access
        kAppendShared = 2,  // open shared, write after the existing content
    };

    // Any other mode opens for appending.
    OutputFile(const XString& path, int mode, bool& opened, LogBase* log);
    // Takes over an open handle.
    OutputFile(QuiverHandle& handle, const XString& path);
    ~OutputFile() override;

    // Heap output on a new file (an existing one is deleted); null on failure.
    static OutputFile* createOutputFile(const XString& path, LogBase* log);

    using Output::write;
    uint32_t write(const void* data, uint32_t elementSize, uint32_t count, ProgressMonitor* monitor,
                   LogBase* log) override;
    uint32_t write64(const void* data, uint64_t elementSize, uint32_t count,
                     ProgressMonitor* monitor, LogBase* log) override;
    bool moveToEnd(LogBase* log) override;
    bool seekAbsolute(uint64_t position, LogBase* log) override;
    uint64_t currentPosition() override { return m_position; }
    bool restart(LogBase* log) override;
    void describe(StringBuffer& text) override;

    void close() { m_handle.close(); }
    bool isOpen() const { return m_handle.isOpen(); }
    bool setFileTime(const FileTimeValue& time, LogBase* log);
    // The open file, for what is applied through its handle.
    QuiverHandle& handle() { return m_handle; }
    uint64_t bytesWritten() const { return m_bytesWritten; }
    uint64_t size() const { return m_size; }

private:
    bool openExclusive(LogBase* log);

    uint64_t m_size = 0;
    uint64_t m_position = 0;
    QuiverHandle m_handle;
    XString m_path;
    uint64_t m_bytesWritten = 0;
};
