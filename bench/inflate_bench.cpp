// Chunk inflation beside the fastest decoders: the inflater's whole-buffer
// path (and its other loops), the Gzip::inflateBuffer road, libdeflate,
// ISA-L and zlib, all on the same 1 MiB chunks in one run, each chunk a
// raw deflate stream made by zlib. Five sets of chunks: the corpus of
// bench/prepare_corpus.sh (QV_BENCH_CORPUS, or build/bench/corpus.bin) at
// levels 1, 6 and 9; a stored-heavy set (three quarters of every 64 KiB
// random, which zlib stores, at level 6); and a highly repetitive set
// (runs, short periods and long repeats, level 6). The goals are judged on
// the library beside libdeflate and beside zlib chunk by chunk in turn
// (BM_Paired_*), which the machine's drift from one benchmark to the next
// does not skew. Then the streaming road:
// inflateFromSource reading the whole corpus as one stream from a file,
// beside zlib reading the same file in the same 4,000,000-byte pieces.
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchCorpus.h"
#include "RatioReporter.h"
#include "base/DataBuffer.h"
#include "compress/InflateSink.h"
#include "compress/Inflater.h"
#include "streams/FileDataSource.h"
#include "streams/Gzip.h"
#include "streams/InflateAdapters.h"

namespace {

const size_t kChunk = 1 << 20;

uint32_t nextRandom(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// 48 MiB: in every 64 KiB, 48 KiB of random bytes and 16 KiB of corpus.
Bytes storedHeavy() {
    Bytes out;
    uint32_t x = 12345;
    size_t textPos = 0;
    while (out.size() < (48u << 20)) {
        for (int i = 0; i < (48 << 10); i++)
            out.push_back(static_cast<unsigned char>(nextRandom(x) >> 24));
        out.insert(out.end(), corpus().begin() + textPos, corpus().begin() + textPos + (16 << 10));
        textPos += 16 << 10;
    }
    return out;
}

// 48 MiB of pieces of up to 64 KiB: runs of one byte, patterns of period
// 2 to 7, and a 4 KiB piece of the corpus repeated with a changed byte
// every few hundred bytes.
Bytes repetitive() {
    Bytes out;
    uint32_t x = 777;
    while (out.size() < (48u << 20)) {
        const uint32_t kind = nextRandom(x) % 4;
        const size_t n = 4096 + nextRandom(x) % 61440;
        if (kind == 0) {
            out.insert(out.end(), n, static_cast<unsigned char>(nextRandom(x)));
        } else if (kind == 1) {
            const uint32_t period = 2 + nextRandom(x) % 6;
            unsigned char pattern[8];
            for (uint32_t i = 0; i < period; i++)
                pattern[i] = static_cast<unsigned char>(nextRandom(x));
            for (size_t i = 0; i < n; i++) out.push_back(pattern[i % period]);
        } else {
            const size_t from = (nextRandom(x) % 1000) * 4096;
            for (size_t i = 0; i < n; i++) {
                unsigned char c = corpus()[from + i % 4096];
                if (nextRandom(x) % 300 == 0) c = static_cast<unsigned char>(nextRandom(x));
                out.push_back(c);
            }
        }
    }
    return out;
}

// One set of chunks: the plain bytes and each chunk's stream, with the 4
// readable bytes after it that inflateWhole asks for.
struct ChunkSet {
    Bytes plain;
    std::vector<Bytes> streams;
};

ChunkSet makeSet(Bytes plain, int level) {
    ChunkSet s;
    s.plain = std::move(plain);
    for (size_t off = 0; off < s.plain.size(); off += kChunk) {
        Bytes b = zlibDeflate(s.plain.data() + off, std::min(kChunk, s.plain.size() - off), level);
        b.resize(b.size() + 4);
        s.streams.push_back(std::move(b));
    }
    return s;
}

enum SetId { kLevel1, kLevel6, kLevel9, kStored, kRepetitive, kSetCount };

const ChunkSet& chunkSet(int id) {
    static ChunkSet sets[kSetCount];
    static bool made[kSetCount] = {};
    if (!made[id]) {
        switch (id) {
        case kLevel1: sets[id] = makeSet(corpus(), 1); break;
        case kLevel6: sets[id] = makeSet(corpus(), 6); break;
        case kLevel9: sets[id] = makeSet(corpus(), 9); break;
        case kStored: sets[id] = makeSet(storedHeavy(), 6); break;
        default: sets[id] = makeSet(repetitive(), 6); break;
        }
        made[id] = true;
    }
    return sets[id];
}

// A chunk's memory, offered to the inflater to decode into in place.
class ChunkSink : public InflateSink {
public:
    explicit ChunkSink(Bytes& out) : m_out(out) {}
    bool writeChunk(const void* data, uint32_t length, LogBase*) override {
        if (length > m_out.size() - used) return false;
        std::memcpy(m_out.data() + used, data, length);
        used += length;
        return true;
    }
    bool spaceAvailable(uint32_t& n) override {
        n = static_cast<uint32_t>(m_out.size() - used);
        return true;
    }
    bool isAborted() const override { return false; }
    unsigned char* outputSpan(uint32_t minBytes, uint32_t, uint32_t& granted) override {
        granted = static_cast<uint32_t>(m_out.size() - used);
        return granted >= minBytes ? m_out.data() + used : nullptr;
    }
    bool commitSpan(uint32_t length, LogBase*) override {
        used += length;
        return true;
    }
    size_t used = 0;

private:
    Bytes& m_out;
};

// Every decoder is checked once against the plain bytes before timing.
// decode(stream, out) gives the decoded size; the bytes are in out, or
// where decodedAt(out) says.
template <typename Decode, typename DecodedAt>
bool decodesEveryChunk(const ChunkSet& set, Bytes& out, Decode decode, DecodedAt decodedAt) {
    for (size_t i = 0; i < set.streams.size(); i++) {
        const size_t n = std::min(kChunk, set.plain.size() - i * kChunk);
        std::fill(out.begin(), out.end(), 0);
        if (decode(set.streams[i], out) != n ||
            std::memcmp(decodedAt(out), set.plain.data() + i * kChunk, n) != 0)
            return false;
    }
    return true;
}

const unsigned char* atStart(const Bytes& out) { return out.data(); }

template <typename Decode, typename DecodedAt>
void runChunks(benchmark::State& state, Decode decode, DecodedAt decodedAt) {
    const ChunkSet& set = chunkSet(static_cast<int>(state.range(0)));
    Bytes out(kChunk);
    if (!decodesEveryChunk(set, out, decode, decodedAt)) {
        state.SkipWithError("output differs from the plain bytes");
        return;
    }
    for (auto _ : state)
        for (const Bytes& s : set.streams) benchmark::DoNotOptimize(decode(s, out));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.plain.size()));
}

template <typename Decode>
void runChunks(benchmark::State& state, Decode decode) {
    runChunks(state, decode, atStart);
}

// The library and a peer chunk by chunk in turn, each chunk's time added
// to its decoder's (which goes first alternates): a machine whose speed
// drifts during the run slows both alike. The counter "ratio" is the
// peer's time over the library's, the library's speed as a multiple of
// the peer's.
template <typename Ours, typename Peer>
void runPaired(benchmark::State& state, Ours ours, Peer peer) {
    using Clock = std::chrono::steady_clock;
    const ChunkSet& set = chunkSet(static_cast<int>(state.range(0)));
    Bytes out(kChunk);
    if (!decodesEveryChunk(set, out, ours, atStart) ||
        !decodesEveryChunk(set, out, peer, atStart)) {
        state.SkipWithError("output differs from the plain bytes");
        return;
    }
    Clock::duration oursTime{}, peerTime{};
    bool oursFirst = true;
    for (auto _ : state)
        for (const Bytes& s : set.streams) {
            const Clock::time_point t0 = Clock::now();
            benchmark::DoNotOptimize(oursFirst ? ours(s, out) : peer(s, out));
            const Clock::time_point t1 = Clock::now();
            benchmark::DoNotOptimize(oursFirst ? peer(s, out) : ours(s, out));
            const Clock::time_point t2 = Clock::now();
            (oursFirst ? oursTime : peerTime) += t1 - t0;
            (oursFirst ? peerTime : oursTime) += t2 - t1;
            oursFirst = !oursFirst;
        }
    state.counters["ratio"] =
        std::chrono::duration<double>(peerTime) / std::chrono::duration<double>(oursTime);
}

size_t oursWith(const Bytes& s, Bytes& out, InflatePath path) {
    Inflater inf;
    ChunkSink sink(out);
    inf.setSink(&sink);
    inf.setPath(path);
    inf.inflateWhole(s.data(), static_cast<uint32_t>(s.size() - 4), nullptr, false);
    return inf.fault() == InflateFault::None ? sink.used : 0;
}

size_t decodeLibrary(const Bytes& s, Bytes& out) { return oursWith(s, out, InflatePath::Fast); }

void BM_Chunks_Library(benchmark::State& state) { runChunks(state, decodeLibrary); }
void BM_Chunks_LibraryPortable(benchmark::State& state) {
    runChunks(state, [](const Bytes& s, Bytes& out) {
        return oursWith(s, out, InflatePath::FastPortable);
    });
}
void BM_Chunks_LibraryWindow(benchmark::State& state) {
    runChunks(state,
              [](const Bytes& s, Bytes& out) { return oursWith(s, out, InflatePath::Window); });
}

// The road a caller of the streams layer takes, into a DataBuffer.
void BM_Chunks_InflateBuffer(benchmark::State& state) {
    DataBuffer in, result;
    runChunks(
        state,
        [&](const Bytes& s, Bytes& out) -> size_t {
            in.clear();
            in.append(s.data(), static_cast<uint32_t>(s.size() - 4));
            return Gzip::inflateBuffer(in, result) ? result.getSize() : 0;
        },
        [&](const Bytes&) { return result.getData(); });
}

size_t decodeLibdeflate(const Bytes& s, Bytes& out) {
    static const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    size_t n = 0;
    if (libdeflate_deflate_decompress(d.get(), s.data(), s.size() - 4, out.data(), out.size(),
                                      &n) != LIBDEFLATE_SUCCESS)
        return 0;
    return n;
}

void BM_Chunks_Libdeflate(benchmark::State& state) { runChunks(state, decodeLibdeflate); }

void BM_Chunks_Isal(benchmark::State& state) {
    inflate_state st;
    runChunks(state, [&st](const Bytes& s, Bytes& out) -> size_t {
        isal_inflate_init(&st);
        st.next_in = const_cast<unsigned char*>(s.data());
        st.avail_in = static_cast<uint32_t>(s.size() - 4);
        st.next_out = out.data();
        st.avail_out = static_cast<uint32_t>(out.size());
        if (isal_inflate_stateless(&st) != ISAL_DECOMP_OK) return 0;
        return st.total_out;
    });
}

size_t decodeZlib(const Bytes& s, Bytes& out) {
    size_t n = 0;
    return zlibRawInflateInto(s.data(), s.size() - 4, out.data(), out.size(), n) ? n : 0;
}

void BM_Chunks_Zlib(benchmark::State& state) { runChunks(state, decodeZlib); }

void BM_Paired_Libdeflate(benchmark::State& state) {
    runPaired(state, decodeLibrary, decodeLibdeflate);
}
void BM_Paired_Zlib(benchmark::State& state) { runPaired(state, decodeLibrary, decodeZlib); }

// ---- The streaming road --------------------------------------------------

// The whole corpus at level 6 as one stream, in a file.
const std::string& streamFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir != nullptr ? dir : "/tmp") + "/qv_inflate_bench_stream.bin";
        Bytes s = zlibDeflate(corpus().data(), corpus().size(), 6);
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
        return p;
    }();
    return path;
}

class WindowSink : public InflateSink {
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

void BM_Stream_Library(benchmark::State& state) {
    WindowSink sink;
    sink.out.resize(corpus().size());
    streamFile();
    for (auto _ : state) {
        FileDataSource* file = FileDataSource::openFileDataSource(streamFile().c_str(), nullptr);
        if (file == nullptr) {
            state.SkipWithError("cannot open the stream file");
            return;
        }
        InflateFromDataSource source(*file);
        Inflater inf;
        sink.used = 0;
        inf.setSink(&sink);
        if (!inf.inflateFromSource(&source, nullptr, false, nullptr))
            state.SkipWithError("inflate failed");
        delete file;
    }
    if (sink.out != corpus()) state.SkipWithError("output differs from the corpus");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().size()));
}

// zlib on the same file: 4,000,000-byte reads and a 32 KiB output window
// copied out, as the library's loop does.
void BM_Stream_Zlib(benchmark::State& state) {
    Bytes out(corpus().size());
    Bytes in(4000000);
    Bytes window(32768);
    streamFile();
    for (auto _ : state) {
        FILE* f = std::fopen(streamFile().c_str(), "rb");
        if (f == nullptr) {
            state.SkipWithError("cannot open the stream file");
            return;
        }
        z_stream z{};
        inflateInit2(&z, -15);
        size_t used = 0;
        int r = Z_OK;
        while (r == Z_OK) {
            if (z.avail_in == 0) {
                z.next_in = in.data();
                z.avail_in = static_cast<uInt>(std::fread(in.data(), 1, in.size(), f));
            }
            z.next_out = window.data();
            z.avail_out = static_cast<uInt>(window.size());
            r = inflate(&z, Z_NO_FLUSH);
            const size_t got = window.size() - z.avail_out;
            std::memcpy(out.data() + used, window.data(), got);
            used += got;
        }
        std::fclose(f);
        if (r != Z_STREAM_END) state.SkipWithError("zlib inflate failed");
        inflateEnd(&z);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().size()));
}

void chunkArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"set"});
    for (int id = 0; id < kSetCount; id++) b->Arg(id);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Chunks_Library)->Apply(chunkArgs);
BENCHMARK(BM_Chunks_LibraryPortable)->Apply(chunkArgs);
BENCHMARK(BM_Chunks_LibraryWindow)->Apply(chunkArgs);
BENCHMARK(BM_Chunks_InflateBuffer)->Apply(chunkArgs);
BENCHMARK(BM_Chunks_Libdeflate)->Apply(chunkArgs);
BENCHMARK(BM_Chunks_Isal)->Apply(chunkArgs);
BENCHMARK(BM_Chunks_Zlib)->Apply(chunkArgs);
BENCHMARK(BM_Paired_Libdeflate)->Apply(chunkArgs);
BENCHMARK(BM_Paired_Zlib)->Apply(chunkArgs);
BENCHMARK(BM_Stream_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream_Zlib)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Sets: 0 level 1, 1 level 6, 2 level 9, 3 stored-heavy, 4 repetitive.
    std::vector<RatioReporter::Pair> pairs;
    for (int id = 0; id < kSetCount; id++) {
        const std::string set = "/set:" + std::to_string(id);
        // The goals are judged on the runs in turn, which the machine's
        // drift between one benchmark and the next does not skew.
        pairs.push_back({"BM_Paired_Libdeflate" + set, "", 1.0});
        pairs.push_back({"BM_Paired_Zlib" + set, "", 2.6});
        pairs.push_back({"BM_Chunks_Library" + set, "BM_Chunks_Libdeflate" + set, 0.0});
        pairs.push_back({"BM_Chunks_Library" + set, "BM_Chunks_Zlib" + set, 0.0});
        pairs.push_back({"BM_Chunks_Library" + set, "BM_Chunks_Isal" + set, 0.0});
        pairs.push_back({"BM_Chunks_LibraryPortable" + set, "BM_Chunks_Zlib" + set, 0.0});
        pairs.push_back({"BM_Chunks_InflateBuffer" + set, "BM_Chunks_Zlib" + set, 0.0});
    }
    pairs.push_back({"BM_Stream_Library", "BM_Stream_Zlib", 2.0});
    return runWithRatios(argc, argv, pairs);
}
