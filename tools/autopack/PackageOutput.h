#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/QuiverHandle.h"

// The program being written. It grows as OUT.tmp and becomes OUT only when
// committed, so a failed run leaves nothing half-written: an uncommitted
// file is removed when the object goes. Small writes are gathered into
// large ones.
class PackageOutput {
public:
    explicit PackageOutput(const std::string& utf8Path);
    PackageOutput(const PackageOutput&) = delete;
    PackageOutput& operator=(const PackageOutput&) = delete;
    ~PackageOutput();

    bool open();
    bool write(const void* bytes, size_t n);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    uint64_t position() const { return m_position; }
    // Replaces bytes written earlier; writing goes on at the end.
    bool overwriteAt(uint64_t position, const void* bytes, size_t n);
    // The CRC-32 of length bytes written from position on, read back.
    bool crc32Of(uint64_t position, uint64_t length, uint32_t& crc);
    // Hands length bytes written from position on, read back, to take in
    // pieces, in order.
    bool readBack(uint64_t position, uint64_t length,
                  const std::function<void(const uint8_t*, size_t)>& take);
    // Flushes, closes, makes the file executable (outside Windows) and
    // renames it to its final name.
    bool commit();

    // The reason of the last failure, one line.
    const std::string& error() const { return m_error; }

private:
    bool flush();
    bool writeThrough(const void* bytes, size_t n);
    bool fail(const std::string& text);
    void discard();

    std::string m_path;
    std::string m_tempPath;
    QuiverHandle m_handle;
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;
    uint64_t m_position = 0;
    bool m_created = false;
    std::string m_error;
};
