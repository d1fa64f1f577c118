// qvtool inflate [IN [OUT]], qvtool deflate [-l LEVEL] [IN [OUT]]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Command.h"
#include "ToolIo.h"
#include "compress/InflateSink.h"
#include "compress/InflateSource.h"
#include "compress/InflateState2.h"
#include "compress/ZeeStream.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool isStdio(const char* path) { return path == nullptr || std::strcmp(path, "-") == 0; }

// Standard input/output or a named file, closed when done.
class ToolFile {
public:
    ToolFile(const char* path, bool write) : m_std(isStdio(path)) {
        if (m_std) {
            m_f = write ? stdout : stdin;
#ifdef _WIN32
            _setmode(_fileno(m_f), _O_BINARY);
#endif
        } else {
            m_f = std::fopen(path, write ? "wb" : "rb");
        }
    }
    ~ToolFile() {
        if (m_f != nullptr && !m_std) std::fclose(m_f);
    }
    FILE* get() const { return m_f; }

private:
    bool m_std;
    FILE* m_f = nullptr;
};

class FileInflateSource : public InflateSource {
public:
    explicit FileInflateSource(FILE* f) : m_f(f) {}
    bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase*) override {
        size_t n = std::fread(buffer, 1, maxBytes, m_f);
        if (bytesRead != nullptr) *bytesRead = static_cast<uint32_t>(n);
        if (std::ferror(m_f)) readError = true;
        return !readError && n > 0;
    }
    bool readError = false;

private:
    FILE* m_f;
};

class FileInflateSink : public InflateSink {
public:
    explicit FileInflateSink(FILE* f) : m_f(f) {}
    bool writeChunk(const void* data, uint32_t length, LogBase*) override {
        if (std::fwrite(data, 1, length, m_f) != length) writeError = true;
        return !writeError;
    }
    bool spaceAvailable(uint32_t& bytes) override {
        bytes = writeError ? 0 : 0xFFFFFFFF;
        return !writeError;
    }
    bool isAborted() const override { return writeError; }
    bool writeError = false;

private:
    FILE* m_f;
};

int openFailure(const char* path) { return toolio::fail(path, std::strerror(errno)); }

int runInflate(int argc, char** argv) {
    if (argc > 2) return toolio::fail("usage: qvtool inflate [IN [OUT]]");
    const char* inPath = argc > 0 ? argv[0] : nullptr;
    const char* outPath = argc > 1 ? argv[1] : nullptr;
    ToolFile in(inPath, false);
    if (in.get() == nullptr) return openFailure(inPath);
    ToolFile out(outPath, true);
    if (out.get() == nullptr) return openFailure(outPath);

    FileInflateSource source(in.get());
    FileInflateSink sink(out.get());
    InflateState2 inflater;
    inflater.setSink(&sink);
    bool ok = inflater.inflateFromSource(&source, nullptr, false, nullptr);
    if (source.readError) return toolio::fail(isStdio(inPath) ? "standard input" : inPath, "read error");
    if (sink.writeError || std::fflush(out.get()) != 0)
        return toolio::fail(isStdio(outPath) ? "standard output" : outPath, "write error");
    if (!ok) return toolio::fail("inflate", InflateState2::faultText(inflater.fault()));
    return 0;
}

int runDeflate(int argc, char** argv) {
    int level = 6;
    if (argc >= 2 && std::strcmp(argv[0], "-l") == 0) {
        char* end = nullptr;
        long v = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || v < 0 || v > 9) return toolio::fail("deflate: level must be 0 to 9");
        level = static_cast<int>(v);
        argc -= 2;
        argv += 2;
    }
    if (argc > 2) return toolio::fail("usage: qvtool deflate [-l LEVEL] [IN [OUT]]");
    const char* inPath = argc > 0 ? argv[0] : nullptr;
    const char* outPath = argc > 1 ? argv[1] : nullptr;
    ToolFile out(outPath, true);
    if (out.get() == nullptr) return openFailure(outPath);

    ZeeStream zs(level, false);
    zs.setLevel(level);
    std::vector<unsigned char> buf(1 << 16);
    bool writeError = false;
    // Runs the deflater over the current input; finish at the end.
    auto pump = [&](bool finish) {
        for (;;) {
            zs.nextOut = buf.data();
            zs.availOut = static_cast<uint32_t>(buf.size());
            bool finished = false;
            bool progressed = zs.deflate(finish, finished);
            size_t n = buf.size() - zs.availOut;
            if (n > 0 && std::fwrite(buf.data(), 1, n, out.get()) != n) writeError = true;
            if (finished || writeError || !progressed) return;
            if (!finish && zs.availIn == 0 && zs.availOut != 0) return;
        }
    };
    bool ok = toolio::readChunks(inPath, [&](const uint8_t* p, size_t n) {
        zs.nextIn = p;
        zs.availIn = static_cast<uint32_t>(n);
        pump(false);
    });
    if (!ok) return 1;
    if (zs.engine == nullptr) return toolio::fail("deflate", "out of memory");
    zs.nextIn = buf.data();
    zs.availIn = 0;
    pump(true);
    if (writeError || std::fflush(out.get()) != 0 || zs.status != ZeeStream::kFinished)
        return toolio::fail(isStdio(outPath) ? "standard output" : outPath, "write error");
    return 0;
}

const CommandRegistration inflateReg{
    {"inflate", "inflate [IN [OUT]]    raw deflate data to bytes (files or standard input/output)", runInflate}};
const CommandRegistration deflateReg{
    {"deflate", "deflate [-l LEVEL] [IN [OUT]]  bytes to raw deflate, level 0-9 (default 6)", runDeflate}};

}  // namespace
