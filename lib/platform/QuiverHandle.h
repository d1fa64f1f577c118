#pragma once
#include <cstdint>

class FileTimeValue;
class LogBase;

// Owner of one open operating-system file handle. Failures are written to
// the optional log; the handle stays open after a failed read, write or
// seek. Moved with takeFrom, never copied.
class QuiverHandle {
public:
    QuiverHandle() = default;
    QuiverHandle(const QuiverHandle&) = delete;
    QuiverHandle& operator=(const QuiverHandle&) = delete;
    virtual ~QuiverHandle();

    bool isOpen() const;
    void close();
    // Closes this handle, takes other's and leaves other with none.
    void takeFrom(QuiverHandle& other);

    bool seekToEnd(LogBase* log);
    int64_t getPosition(LogBase* log);  // -1 on failure
    bool seekAbsolute(int64_t position, LogBase* log);
    bool seekRelative(int64_t delta, LogBase* log);

    // One read of up to n bytes. A read at the end of the file succeeds
    // with endOfFile set.
    bool readChunk(void* buffer, uint32_t n, uint32_t& bytesRead, bool& endOfFile, LogBase* log);
    // Up to n bytes in pieces of at most 64 KiB; fewer than n with
    // endOfFile set is a successful short read.
    bool readBytes(void* buffer, uint32_t n, uint32_t& bytesRead, bool& endOfFile, LogBase* log);
    // All count bytes in pieces of at most 10,000,000; written (when given)
    // counts what was written.
    bool writeBytes(const void* bytes, uint64_t count, uint64_t* written, LogBase* log);

    uint32_t getFileSize32(LogBase* log);  // all ones on failure or from 4 GiB
    int64_t getFileSize64(LogBase* log);   // -1 on failure

    bool getFileTimes(FileTimeValue& created, FileTimeValue& accessed, FileTimeValue& modified);
    // Sets creation, last-access and last-write time, shifted for the
    // daylight-saving difference between now and then.
    bool setFileTime(const FileTimeValue& time, LogBase* log);

    // The system handle, for the open functions of the platform layer.
    void* systemHandle() const { return m_handle; }
    void attach(void* systemHandle);

private:
    void* m_handle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
};
