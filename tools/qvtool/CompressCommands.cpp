// qvtool inflate [IN [OUT]], qvtool deflate [-l LEVEL] [IN [OUT]]
#include <cstdlib>
#include <vector>

#include "Command.h"
#include "ToolArgs.h"
#include "ToolIo.h"
#include "compress/Deflater.h"
#include "compress/InflateSink.h"
#include "compress/InflateSource.h"
#include "compress/Inflater.h"

namespace {

class StreamInflateSource : public InflateSource {
public:
    explicit StreamInflateSource(toolio::InStream& in) : m_in(in) {}
    bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase*) override {
        size_t n = m_in.read(buffer, maxBytes);
        if (bytesRead != nullptr) *bytesRead = static_cast<uint32_t>(n);
        return !m_in.readFailed() && n > 0;
    }

private:
    toolio::InStream& m_in;
};

class StreamInflateSink : public InflateSink {
public:
    explicit StreamInflateSink(toolio::OutStream& out) : m_out(out) {}
    bool writeChunk(const void* data, uint32_t length, LogBase*) override {
        m_failed = !m_out.write(data, length);
        return !m_failed;
    }
    bool spaceAvailable(uint32_t& bytes) override {
        bytes = m_failed ? 0 : 0xFFFFFFFF;
        return !m_failed;
    }
    bool isAborted() const override { return m_failed; }

private:
    toolio::OutStream& m_out;
    bool m_failed = false;
};

int runInflate(int argc, char** argv) {
    ToolArgs args;
    if (!args.parse(argc, argv, {}, {}) || args.positional().size() > 2)
        return toolio::fail("usage: qvtool inflate [IN [OUT]]");
    toolio::InStream in(args.at(0));
    if (!in.isOpen()) return 1;
    toolio::OutStream out(args.at(1));
    if (!out.isOpen()) return 1;

    StreamInflateSource source(in);
    StreamInflateSink sink(out);
    Inflater inflater;
    inflater.setSink(&sink);
    bool ok = inflater.inflateFromSource(&source, nullptr, false, nullptr);
    if (!in.finish() || !out.finish()) return 1;
    if (!ok) return toolio::fail("inflate", Inflater::faultText(inflater.fault()));
    return 0;
}

int runDeflate(int argc, char** argv) {
    ToolArgs args;
    if (!args.parse(argc, argv, {"l"}, {}) || args.positional().size() > 2)
        return toolio::fail("usage: qvtool deflate [-l LEVEL] [IN [OUT]]");
    int level = 6;
    if (const char* text = args.value("l")) {
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || v < 0 || v > 9)
            return toolio::fail("deflate: level must be 0 to 9");
        level = static_cast<int>(v);
    }
    toolio::OutStream out(args.at(1));
    if (!out.isOpen()) return 1;

    Deflater zs(level, false);
    zs.setLevel(level);
    std::vector<unsigned char> buf(1 << 16);
    // Runs the deflater over the current input; finish at the end.
    auto pump = [&](bool finish) {
        for (;;) {
            zs.nextOut = buf.data();
            zs.availOut = static_cast<uint32_t>(buf.size());
            bool finished = false;
            bool progressed = zs.deflate(finish, finished);
            bool written = out.write(buf.data(), buf.size() - zs.availOut);
            if (finished || !written || !progressed) return;
            if (!finish && zs.availIn == 0 && zs.availOut != 0) return;
        }
    };
    bool ok = toolio::readChunks(args.at(0), [&](const uint8_t* p, size_t n) {
        zs.nextIn = p;
        zs.availIn = static_cast<uint32_t>(n);
        pump(false);
    });
    if (!ok) return 1;
    if (zs.engine == nullptr) return toolio::fail("deflate", "out of memory");
    zs.nextIn = buf.data();
    zs.availIn = 0;
    pump(true);
    if (zs.status != Deflater::kFinished) out.markFailed();
    return out.finish() ? 0 : 1;
}

const CommandRegistration inflateReg{
    {"inflate", "inflate [IN [OUT]]    raw deflate data to bytes (files or standard input/output)",
     runInflate}};
const CommandRegistration deflateReg{
    {"deflate", "deflate [-l LEVEL] [IN [OUT]]  bytes to raw deflate, level 0-9 (default 6)",
     runDeflate}};

}  // namespace
