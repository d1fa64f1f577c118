// The inflater and the deflater beside zlib's raw inflate and deflate
// (window bits -15, memory level 8, default strategy), on the corpus that
// bench/prepare_corpus.sh gathers from this machine (QV_BENCH_CORPUS, or
// build/bench/corpus.bin), cut into 1 MiB chunks compressed one by one. The chunks are
// inflated by the inflater itself and through Gzip::inflateBuffer.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "BenchCorpus.h"
#include "RatioReporter.h"
#include "base/DataBuffer.h"
#include "compress/Deflater.h"
#include "compress/InflateSink.h"
#include "compress/InflateSource.h"
#include "compress/Inflater.h"
#include "streams/Gzip.h"

namespace {

const size_t kChunk = 1 << 20;

Bytes ourDeflate(const unsigned char* p, size_t n, int level) {
    Deflater zs(level, false);
    zs.setLevel(level);
    Bytes out(n + n / 8 + 1024);
    zs.nextIn = p;
    zs.availIn = static_cast<uint32_t>(n);
    zs.nextOut = out.data();
    zs.availOut = static_cast<uint32_t>(out.size());
    bool finished = false;
    zs.deflate(true, finished);
    out.resize(zs.totalOut);
    return out;
}

// The corpus's chunks, deflated by zlib at level 6, each with 4 spare bytes.
const std::vector<Bytes>& streams() {
    static const std::vector<Bytes> s = [] {
        std::vector<Bytes> v;
        const Bytes& c = corpus();
        for (size_t off = 0; off < c.size(); off += kChunk) {
            Bytes b = zlibDeflate(c.data() + off, std::min(kChunk, c.size() - off), 6);
            b.resize(b.size() + 4);
            v.push_back(std::move(b));
        }
        return v;
    }();
    return s;
}

// The whole corpus as one stream, for the data-source loop.
const Bytes& wholeStream() {
    static const Bytes s = zlibDeflate(corpus().data(), corpus().size(), 6);
    return s;
}

class BufferSink : public InflateSink {
public:
    bool writeChunk(const void* data, uint32_t length, LogBase*) override {
        std::memcpy(out.data() + used, data, length);
        used += length;
        return true;
    }
    bool spaceAvailable(uint32_t& n) override {
        n = static_cast<uint32_t>(out.size() - used);
        return true;
    }
    bool isAborted() const override { return false; }
    Bytes out;
    size_t used = 0;
};

class BufferSource : public InflateSource {
public:
    explicit BufferSource(const Bytes& b) : m_b(b) {}
    bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase*) override {
        size_t n = std::min<size_t>(maxBytes, m_b.size() - m_pos);
        std::memcpy(buffer, m_b.data() + m_pos, n);
        m_pos += n;
        *bytesRead = static_cast<uint32_t>(n);
        return n > 0;
    }

private:
    const Bytes& m_b;
    size_t m_pos = 0;
};

void BM_InflateChunks_Library(benchmark::State& state) {
    const auto& s = streams();
    BufferSink sink;
    sink.out.resize(kChunk);
    for (auto _ : state) {
        for (const Bytes& b : s) {
            Inflater inf;
            sink.used = 0;
            inf.setSink(&sink);
            inf.inflateWhole(b.data(), static_cast<uint32_t>(b.size() - 4), nullptr, false);
            if (inf.fault() != InflateFault::None) state.SkipWithError("inflate failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().size()));
}

// The same chunks through Gzip::inflateBuffer, the whole pipeline a caller
// of the streams layer gets.
void BM_InflateBuffer_Library(benchmark::State& state) {
    std::vector<DataBuffer> chunks(streams().size());
    for (size_t i = 0; i < chunks.size(); ++i)
        chunks[i].append(streams()[i].data(), static_cast<uint32_t>(streams()[i].size() - 4));
    DataBuffer out;
    // The whole pipeline must give back each chunk exactly: check once.
    for (size_t i = 0; i < chunks.size(); ++i) {
        const unsigned char* want = corpus().data() + i * kChunk;
        size_t n = std::min(kChunk, corpus().size() - i * kChunk);
        if (!Gzip::inflateBuffer(chunks[i], out) || out.getSize() != n ||
            std::memcmp(out.getData(), want, n) != 0) {
            state.SkipWithError("inflateBuffer output differs from the corpus");
            return;
        }
    }
    for (auto _ : state) {
        for (const DataBuffer& b : chunks)
            if (!Gzip::inflateBuffer(b, out)) state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().size()));
}

void BM_InflateChunks_Zlib(benchmark::State& state) {
    const auto& s = streams();
    Bytes out(kChunk);
    for (auto _ : state) {
        for (const Bytes& b : s) {
            size_t n = 0;
            if (!zlibRawInflateInto(b.data(), b.size() - 4, out.data(), out.size(), n))
                state.SkipWithError("zlib inflate failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().size()));
}

void BM_InflateSource_Library(benchmark::State& state) {
    const Bytes& s = wholeStream();
    BufferSink sink;
    sink.out.resize(corpus().size());
    for (auto _ : state) {
        Inflater inf;
        sink.used = 0;
        inf.setSink(&sink);
        BufferSource source(s);
        if (!inf.inflateFromSource(&source, nullptr, false, nullptr))
            state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().size()));
}

// zlib streaming the same stream through the same 4,000,000-byte input
// pieces and a 32 KiB output window, like the library's loop.
void BM_InflateSource_Zlib(benchmark::State& state) {
    const Bytes& s = wholeStream();
    Bytes out(corpus().size());
    Bytes in(4000000);
    Bytes window(32768);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        size_t pos = 0, used = 0;
        int r = Z_OK;
        while (r == Z_OK) {
            if (z.avail_in == 0) {
                size_t n = std::min(in.size(), s.size() - pos);
                std::memcpy(in.data(), s.data() + pos, n);
                pos += n;
                z.next_in = in.data();
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = window.data();
            z.avail_out = static_cast<uInt>(window.size());
            r = inflate(&z, Z_NO_FLUSH);
            size_t got = window.size() - z.avail_out;
            std::memcpy(out.data() + used, window.data(), got);
            used += got;
        }
        if (r != Z_STREAM_END) state.SkipWithError("zlib inflate failed");
        inflateEnd(&z);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().size()));
}

template <bool ours>
void deflateChunks(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const Bytes& c = corpus();
    // Identical output is part of the goal: check every chunk once.
    for (size_t off = 0; off < c.size(); off += kChunk) {
        size_t n = std::min(kChunk, c.size() - off);
        if (ourDeflate(c.data() + off, n, level) != zlibDeflate(c.data() + off, n, level)) {
            state.SkipWithError("output differs from zlib's");
            return;
        }
    }
    for (auto _ : state) {
        for (size_t off = 0; off < c.size(); off += kChunk) {
            size_t n = std::min(kChunk, c.size() - off);
            benchmark::DoNotOptimize(ours ? ourDeflate(c.data() + off, n, level)
                                          : zlibDeflate(c.data() + off, n, level));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.size()));
}

void BM_Deflate_Library(benchmark::State& state) { deflateChunks<true>(state); }
void BM_Deflate_Zlib(benchmark::State& state) { deflateChunks<false>(state); }

}  // namespace

BENCHMARK(BM_InflateChunks_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateBuffer_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateChunks_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateSource_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateSource_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate_Library)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Deflate_Zlib)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    return runWithRatios(
        argc, argv,
        {{"BM_InflateChunks_Library", "BM_InflateChunks_Zlib", 1.0},
         {"BM_InflateBuffer_Library", "BM_InflateChunks_Zlib", 1.0},
         {"BM_InflateSource_Library", "BM_InflateSource_Zlib", 1.0},
         {"BM_Deflate_Library/1/iterations:2", "BM_Deflate_Zlib/1/iterations:2", 1.0},
         {"BM_Deflate_Library/6/iterations:2", "BM_Deflate_Zlib/6/iterations:2", 1.0},
         {"BM_Deflate_Library/9/iterations:2", "BM_Deflate_Zlib/9/iterations:2", 1.0}});
}
