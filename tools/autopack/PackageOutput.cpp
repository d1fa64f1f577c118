/*
 * Writes the packaged program into the output path with ".tmp" appended, and moves it to the real
 * name only in commit. Small writes are gathered in a 1 MiB buffer, and m_position counts every
 * byte handed to write, including bytes still in the buffer. Callers note offsets from position(),
 * then patch them with overwriteAt or read them back with readBack and crc32Of. Each of those
 * flushes first, seeks, and returns to the end so that appending continues. open must succeed
 * before anything is written. A failure leaves a one-line reason in m_error, and the destructor
 * deletes the temporary file unless commit has renamed it.
 */
#include "PackageOutput.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "crypto/ZipCRC.h"
#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/FileSystem.h"
#include "text/XString.h"

namespace fs = std::filesystem;

namespace {
// 1 << 20 is 1,048,576 bytes.
constexpr size_t kGatherSize = 1 << 20;  // writes smaller than this are gathered
}

PackageOutput::PackageOutput(const std::string& utf8Path)
    : m_path(utf8Path), m_tempPath(utf8Path + ".tmp") {}

PackageOutput::~PackageOutput() { discard(); }

// Returns false so that call sites can write "return fail(...)".
bool PackageOutput::fail(const std::string& text) {
    m_error = text;
    return false;
}

void PackageOutput::discard() {
    m_handle.close();
    // The file is removed only if open created it and commit has not renamed it. A failure to
    // remove it is ignored through ec.
    if (!m_created) return;
    std::error_code ec;
    fs::remove(fs::u8path(m_tempPath), ec);
    m_created = false;
}

bool PackageOutput::open() {
    XString path;
    LogNull log;
    int errorKind = 0;
    // Read as well as written: the digest is taken from what was written.
    // A file left by an earlier run goes first, so that nothing of it stays.
    if (!path.setFromUtf8(m_tempPath.c_str()) || !deleteFile(path, &log) ||
        !openForReadWrite(path, true, m_handle, errorKind, &log))
        return fail("cannot create '" + m_tempPath + "'");
    m_created = true;
    // The buffer is sized only after the file is open, and its size also sets the piece size for
    // readBack.
    m_buffer.resize(kGatherSize);
    return true;
}

bool PackageOutput::writeThrough(const void* bytes, size_t n) {
    LogNull log;
    if (!m_handle.writeBytes(bytes, n, nullptr, &log))
        return fail("cannot write '" + m_tempPath + "'");
    return true;
}

bool PackageOutput::flush() {
    if (m_used == 0) return true;
    const size_t n = m_used;
    m_used = 0;
    return writeThrough(m_buffer.data(), n);
}

bool PackageOutput::write(const void* bytes, size_t n) {
    // The position advances before any copy, so it includes bytes still gathered in memory.
    m_position += n;
    if (m_used + n <= m_buffer.size()) {
        std::memcpy(m_buffer.data() + m_used, bytes, n);
        m_used += n;
        return true;
    }
    if (!flush()) return false;
    // After the flush, a write of half the buffer or more (524,288 bytes) goes straight to the
    // file. For example, n = 600,000 is written through, while n = 100,000 starts a fresh buffer.
    if (n >= m_buffer.size() / 2) return writeThrough(bytes, n);
    std::memcpy(m_buffer.data(), bytes, n);
    m_used = n;
    return true;
}

bool PackageOutput::overwriteAt(uint64_t position, const void* bytes, size_t n) {
    LogNull log;
    // Flushing first puts the patched range on disk, and the seek to the end then lands after
    // every byte written. m_position does not change.
    if (!flush()) return false;
    if (!m_handle.seekAbsolute(static_cast<int64_t>(position), &log) || !writeThrough(bytes, n) ||
        !m_handle.seekToEnd(&log))
        return fail("cannot write '" + m_tempPath + "'");
    return true;
}

bool PackageOutput::readBack(uint64_t position, uint64_t length,
                             const std::function<void(const uint8_t*, size_t)>& take) {
    LogNull log;
    if (!flush() || !m_handle.seekAbsolute(static_cast<int64_t>(position), &log))
        return fail("cannot read back '" + m_tempPath + "'");
    while (length > 0) {
        // Each piece is at most one buffer long and reuses m_buffer, which the flush has just
        // emptied.
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(length, m_buffer.size()));
        uint32_t got = 0;
        bool end = false;
        // A zero-byte read means the file is shorter than asked, so the method stops instead of
        // looping.
        if (!m_handle.readBytes(m_buffer.data(), want, got, end, &log) || got == 0)
            return fail("cannot read back '" + m_tempPath + "'");
        take(m_buffer.data(), got);
        length -= got;
    }
    // Seeking back to the end lets later writes append.
    if (!m_handle.seekToEnd(&log)) return fail("cannot read back '" + m_tempPath + "'");
    return true;
}

bool PackageOutput::crc32Of(uint64_t position, uint64_t length, uint32_t& crc) {
    ZipCRC sum;
    sum.beginCrc();
    if (!readBack(position, length, [&](const uint8_t* bytes, size_t n) {
            sum.updateCrc(bytes, static_cast<uint32_t>(n));
        }))
        return false;
    crc = sum.getCrc();
    return true;
}

bool PackageOutput::commit() {
    // The handle is closed before the permission change and the rename.
    if (!flush()) return false;
    m_handle.close();
    std::error_code ec;
#ifndef _WIN32
    // Sets the permission bits to 0755: all rights for the owner, read and execute for everyone
    // else.
    fs::permissions(fs::u8path(m_tempPath),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    if (ec) return fail("cannot make '" + m_tempPath + "' executable: " + ec.message());
#endif
    fs::rename(fs::u8path(m_tempPath), fs::u8path(m_path), ec);
    if (ec) return fail("cannot rename '" + m_tempPath + "' to '" + m_path + "': " + ec.message());
    // Clearing the flag stops the destructor from removing anything once the rename has succeeded.
    m_created = false;
    return true;
}
