#pragma once
#include <cstdint>

#include "streams/DataSource.h"
#include "text/StringBuffer.h"

class QuiverHandle;

// A source reading an open file. At the end of the file the handle is
// released (closed when owned) and the source has ended. A source opened
// by path can seek backwards by reopening the file.
class FileDataSource : public DataSource {
public:
    FileDataSource() = default;
    ~FileDataSource() override;

    // Heap source owning a handle opened for reading; null on failure (the
    // open logs why).
    static FileDataSource* openFileDataSource(const char* utf8Path, LogBase* log);

    // Uses handle from now on; an owned previous handle is closed first.
    void attachHandle(QuiverHandle* handle, bool owned);
    int64_t getFileSize();

    bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase* log) override;
    bool readNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase* log) override;
    bool endOfStream() override { return m_handle == nullptr; }
    bool seekAbsolute(int64_t position, LogBase* log) override;
    bool seekRelative(int64_t delta, LogBase* log) override;
    // -1 once the handle was released.
    int64_t currentPosition() override;
    void rewind() override { seekAbsolute(0, nullptr); }
    bool scanForSignature(uint32_t signature, uint64_t& skipped, LogBase* log) override;
    bool discardBytes(int64_t count, LogBase* log) override { return seekRelative(count, log); }

private:
    void releaseHandle();
    bool read(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, bool zeroFails, LogBase* log);

    bool m_ownsHandle = false;
    QuiverHandle* m_handle = nullptr;
    StringBuffer m_path;
};
