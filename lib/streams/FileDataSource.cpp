#include "streams/FileDataSource.h"

#include <cstring>
#include <new>

#include "base/Memory.h"
#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"

namespace {

const uint32_t kScanWindow = 20000;

}  // namespace

FileDataSource::~FileDataSource() { releaseHandle(); }

FileDataSource* FileDataSource::openFileDataSource(const char* utf8Path, LogBase* log) {
    StringBuffer path(utf8Path);
    QuiverHandle* handle = openForReadUtf8(path.getString(), log);
    if (handle == nullptr) return nullptr;
    FileDataSource* source = new (std::nothrow) FileDataSource;
    if (source == nullptr || !source->m_path.setSb(path)) {
        delete handle;
        delete source;
        return nullptr;
    }
    source->attachHandle(handle, true);
    return source;
}

void FileDataSource::releaseHandle() {
    if (m_ownsHandle) delete m_handle;
    m_handle = nullptr;
}

void FileDataSource::attachHandle(QuiverHandle* handle, bool owned) {
    if (handle != m_handle) releaseHandle();
    m_handle = handle;
    m_ownsHandle = owned;
}

int64_t FileDataSource::getFileSize() { return m_handle ? m_handle->getFileSize64(nullptr) : -1; }

bool FileDataSource::read(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, bool zeroFails,
                          LogBase* log) {
    if (bytesRead) *bytesRead = 0;
    if (maxBytes == 0) {
        if (log) log->logError("zero-size buffer passed to get-next-chunk.");
        return false;
    }
    if (buffer == nullptr) {
        if (log) log->logError("NULL buffer passed to get-next-chunk.");
        return false;
    }
    if (m_handle == nullptr) return !zeroFails;
    uint32_t n = 0;
    bool endOfFile = false;
    bool ok = m_handle->readBytes(buffer, maxBytes, n, endOfFile, log);
    if (endOfFile && (!zeroFails || n == 0)) {
        releaseHandle();
        if (!ok) return false;
        if (n == 0) return !zeroFails;
    }
    if (!ok) return false;
    if (bytesRead) *bytesRead = n;
    return countDelivered(n, log);
}

bool FileDataSource::getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead,
                                  LogBase* log) {
    return read(buffer, maxBytes, bytesRead, false, log);
}

bool FileDataSource::readNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead,
                                   LogBase* log) {
    return read(buffer, maxBytes, bytesRead, true, log);
}

bool FileDataSource::seekAbsolute(int64_t position, LogBase* log) {
    return m_handle != nullptr && m_handle->seekAbsolute(position, log);
}

bool FileDataSource::seekRelative(int64_t delta, LogBase* log) {
    if (m_handle != nullptr && !m_ownsHandle && delta < 0) {
        if (log) log->logError("Cannot seek relative on non-owned file handle");
        return false;
    }
    if (m_handle == nullptr) {
        if (log) log->logError("Cannot fseek relative, file already closed.");
        return false;
    }
    if (!m_handle->seekRelative(delta, log)) {
        if (log) log->logError("Failed to seek to relative offset in file");
        return false;
    }
    int64_t position = m_handle->getPosition(log);
    if (position < 0) return false;
    if (m_ownsHandle && delta < 0 && m_path.getSize() > 0) {
        // Start again from a fresh handle on the same file.
        releaseHandle();
        QuiverHandle* reopened = openForReadUtf8(m_path.getString(), log);
        if (reopened == nullptr) return false;
        attachHandle(reopened, true);
        return m_handle->seekAbsolute(position, log);
    }
    return true;
}

int64_t FileDataSource::currentPosition() { return m_handle ? m_handle->getPosition(nullptr) : -1; }

bool FileDataSource::scanForSignature(uint32_t signature, uint64_t& skipped, LogBase* log) {
    skipped = 0;
    if (m_handle == nullptr) return false;
    int64_t start = m_handle->getPosition(log);
    uint8_t* window = static_cast<uint8_t*>(qv::allocBytes(kScanWindow));
    if (window == nullptr) return false;

    bool found = false;
    uint32_t have = 0;
    bool endOfFile = false;
    bool ok = m_handle->readBytes(window, kScanWindow, have, endOfFile, log);
    if (ok && have >= 4) {
        for (;;) {
            uint32_t i = 0;
            for (; i + 4 <= have; ++i) {
                const uint8_t* p = window + i;
                uint32_t value =
                    p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
                if (value == signature) {
                    found = true;
                    break;
                }
                ++skipped;
            }
            if (found) break;
            // Keep the last bytes, which may begin the signature.
            uint32_t keep = have - i;
            std::memmove(window, window + i, keep);
            uint32_t got = 0;
            if (!m_handle->readBytes(window + keep, kScanWindow - keep, got, endOfFile, log) ||
                got == 0)
                break;
            have = keep + got;
        }
    }
    qv::freeBytes(window);
    if (!found || start < 0) return false;
    return m_handle->seekAbsolute(start + static_cast<int64_t>(skipped) + 4, log);
}
