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

bool writeStdout(const void* bytes, size_t n) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return std::fwrite(bytes, 1, n, stdout) == n && std::fflush(stdout) == 0;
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

}  // namespace toolio
