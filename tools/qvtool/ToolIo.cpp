/*
 * Opens a named file, or the standard stream when the name is null or "-", and reports every
 * failure as one "qvtool:" line on standard error through fail. The stream classes keep a sticky
 * failure flag, so a read or write loop can run to its end and finish() reports the failure once.
 * readChunks, readAll, writeAll and printDigest are built on the two stream classes, and parseHex
 * and printHexLine convert between bytes and hexadecimal text.
 */
#include "ToolIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace toolio {

namespace {

bool isStdio(const char* path) { return path == nullptr || std::strcmp(path, "-") == 0; }

void setBinary(std::FILE* f) {
#ifdef _WIN32
    // Windows text mode would translate line endings and treat Ctrl-Z as the end of input, so the
    // standard streams are switched to binary to pass bytes through unchanged.
    _setmode(_fileno(f), _O_BINARY);
#else
    (void)f;
#endif
}

}  // namespace

InStream::InStream(const char* path) : m_path(path), m_std(isStdio(path)) {
    m_f = m_std ? stdin : std::fopen(path, "rb");
    if (m_f == nullptr)
        fail(path, std::strerror(errno));
    else if (m_std)
        setBinary(m_f);
}

InStream::~InStream() {
    // The standard streams belong to the process and are never closed here.
    if (m_f != nullptr && !m_std) std::fclose(m_f);
}

size_t InStream::read(void* buffer, size_t n) {
    if (m_failed) return 0;
    size_t got = std::fread(buffer, 1, n, m_f);
    // A read error is sticky: every later read returns 0 without touching the file, which ends
    // readChunks' loop.
    if (std::ferror(m_f)) m_failed = true;
    return got;
}

bool InStream::finish() {
    if (m_failed) fail(m_std ? "standard input" : m_path, "read error");
    return !m_failed;
}

OutStream::OutStream(const char* path) : m_path(path), m_std(isStdio(path)) {
    m_f = m_std ? stdout : std::fopen(path, "wb");
    if (m_f == nullptr)
        fail(path, std::strerror(errno));
    else if (m_std)
        setBinary(m_f);
}

OutStream::~OutStream() {
    if (m_f != nullptr && !m_std) std::fclose(m_f);
}

bool OutStream::write(const void* bytes, size_t n) {
    // A zero-length write succeeds without calling fwrite, and once a write fails, later writes
    // are skipped.
    if (!m_failed && n != 0 && std::fwrite(bytes, 1, n, m_f) != n) m_failed = true;
    return !m_failed;
}

bool OutStream::finish() {
    if (std::fflush(m_f) != 0) m_failed = true;
    if (!m_std) {
        // Clearing m_f after fclose keeps the destructor from closing the file a second time.
        if (std::fclose(m_f) != 0) m_failed = true;
        m_f = nullptr;
    }
    if (m_failed) fail(m_std ? "standard output" : m_path, "write error");
    return !m_failed;
}

bool readChunks(const char* path, const ChunkFn& onChunk) {
    InStream in(path);
    if (!in.isOpen()) return false;
    // The input goes to onChunk in 1 MiB pieces, and the last piece may be shorter.
    std::vector<uint8_t> chunk(1 << 20);
    size_t n;
    while ((n = in.read(chunk.data(), chunk.size())) > 0) onChunk(chunk.data(), n);
    return in.finish();
}

bool readAll(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    return readChunks(path, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
}

bool writeAll(const char* path, const void* bytes, size_t n) {
    OutStream out(path);
    if (!out.isOpen()) return false;
    out.write(bytes, n);
    return out.finish();
}

bool parseHex(const char* text, std::vector<uint8_t>& out) {
    out.clear();
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    size_t n = std::strlen(text);
    // For example, "0aF1" gives the bytes 0x0a and 0xf1, "abc" fails on its odd length, and ""
    // succeeds with an empty result.
    if (n % 2) return false;
    for (size_t i = 0; i < n; i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

int fail(const char* message, const char* detail) {
    if (detail)
        std::fprintf(stderr, "qvtool: %s: %s\n", message, detail);
    else
        std::fprintf(stderr, "qvtool: %s\n", message);
    // Returns 1 so that a subcommand can end with `return fail(...)` as its exit code.
    return 1;
}

void printHexLine(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) std::printf("%02x", bytes[i]);
    std::printf("\n");
}

int printDigest(const char* path, const ChunkFn& update, size_t digestSize,
                const std::function<void(uint8_t* digest)>& finish) {
    // readChunks has already reported the failure, so only the exit code is returned here.
    if (!readChunks(path, update)) return 1;
    std::vector<uint8_t> digest(digestSize);
    finish(digest.data());
    printHexLine(digest.data(), digest.size());
    return 0;
}

}  // namespace toolio
