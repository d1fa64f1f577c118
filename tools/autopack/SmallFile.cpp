/*
 * Reads small input files, either whole or only their first bytes, through the platform file
 * handle. Each failure becomes a one-line message that names the path. Both readers open the file
 * through openFile, which converts the UTF-8 path before opening it.
 */
#include "SmallFile.h"

#include <algorithm>

#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "text/XString.h"

namespace {

// A path that fails UTF-8 conversion and a path that fails to open get the same message.
bool openFile(const std::string& path, QuiverHandle& handle, std::string& error) {
    XString name;
    LogNull log;
    int errorKind = 0;
    if (!name.setFromUtf8(path.c_str()) || !openForRead(name, handle, errorKind, &log)) {
        error = "cannot open '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace

bool readFileStart(const std::string& path, size_t n, std::vector<uint8_t>& bytes,
                   uint64_t& fileSize, std::string& error) {
    QuiverHandle handle;
    LogNull log;
    if (!openFile(path, handle, error)) return false;
    const int64_t size = handle.getFileSize64(&log);
    // The buffer holds min(n, size) bytes, so a 2-byte file asked for 4 bytes gets 2. A negative
    // size gives an empty buffer and fails just below.
    bytes.assign(
        static_cast<size_t>(std::min<uint64_t>(n, size < 0 ? 0 : static_cast<uint64_t>(size))), 0);
    uint32_t got = 0;
    bool endOfFile = false;
    // A single read; bytes is then cut down to what it returned.
    if (size < 0 || !handle.readBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), got,
                                      endOfFile, &log)) {
        error = "cannot read '" + path + "'";
        return false;
    }
    bytes.resize(got);
    fileSize = static_cast<uint64_t>(size);
    return true;
}

bool readSmallFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   std::string& error) {
    QuiverHandle handle;
    LogNull log;
    if (!openFile(path, handle, error)) return false;
    const int64_t size = handle.getFileSize64(&log);
    // The reported size is checked first, so an oversized file fails without being read.
    if (size < 0 || static_cast<uint64_t>(size) > limit) {
        error = size < 0 ? "cannot read '" + path + "'"
                         : "'" + path + "' is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    // Read to the end: a file that grows meanwhile is caught by the limit.
    bytes.assign(static_cast<size_t>(size) + 1, 0);
    // The buffer is one byte larger than the reported size, so a file that grew fills it. With
    // size 10 and limit 100, 11 bytes are read; the loop then keeps doubling the buffer until the
    // end of the file or until more than 100 bytes are held.
    size_t have = 0;
    for (;;) {
        uint32_t got = 0;
        bool endOfFile = false;
        const uint32_t want = static_cast<uint32_t>(bytes.size() - have);
        if (!handle.readChunk(bytes.data() + have, want, got, endOfFile, &log)) {
            error = "cannot read '" + path + "'";
            return false;
        }
        have += got;
        // A read that returns nothing also ends the loop, even without the end-of-file flag.
        if (got == 0 || endOfFile) break;
        if (have > limit) {
            error = "'" + path + "' is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    }
    bytes.resize(have);
    return true;
}
