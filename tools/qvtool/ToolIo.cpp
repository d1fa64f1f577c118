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

bool readChunks(const char* path, const ChunkFn& onChunk) {
    bool useStdin = !path || std::strcmp(path, "-") == 0;
    FILE* f = useStdin ? stdin : std::fopen(path, "rb");
    if (!f) {
        fail(path, std::strerror(errno));
        return false;
    }
#ifdef _WIN32
    if (useStdin) _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::vector<uint8_t> chunk(1 << 20);
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) onChunk(chunk.data(), n);
    bool ok = !std::ferror(f);
    if (!ok) fail(useStdin ? "standard input" : path, "read error");
    if (!useStdin) std::fclose(f);
    return ok;
}

bool readAll(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    return readChunks(path, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
}

bool writeAll(const char* path, const void* bytes, size_t n) {
    bool useStdout = !path || std::strcmp(path, "-") == 0;
    FILE* f = useStdout ? stdout : std::fopen(path, "wb");
    if (!f) {
        fail(path, std::strerror(errno));
        return false;
    }
#ifdef _WIN32
    if (useStdout) _setmode(_fileno(stdout), _O_BINARY);
#endif
    bool ok = (n == 0 || std::fwrite(bytes, 1, n, f) == n) && std::fflush(f) == 0;
    if (!useStdout && std::fclose(f) != 0) ok = false;
    if (!ok) fail(useStdout ? "standard output" : path, "write error");
    return ok;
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
    return 1;
}

void printHexLine(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) std::printf("%02x", bytes[i]);
    std::printf("\n");
}

int printDigest(const char* path, const ChunkFn& update, size_t digestSize,
                const std::function<void(uint8_t* digest)>& finish) {
    if (!readChunks(path, update)) return 1;
    std::vector<uint8_t> digest(digestSize);
    finish(digest.data());
    printHexLine(digest.data(), digest.size());
    return 0;
}

}  // namespace toolio
