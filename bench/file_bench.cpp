// Reading and writing a 1 GiB file through QuiverHandle beside dd bs=1M on
// the same file system, with the page cache warm and cold. The file lives
// in the current directory (or QV_BENCH_DIR). The cold runs drop the
// file's cached pages before each pass (posix_fadvise DONTNEED), which
// needs no privileges, unlike dropping the whole page cache.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "text/XString.h"

namespace {

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint32_t kBlock = 1u << 20;  // as dd bs=1M

std::string benchPath(const char* name) {
    const char* dir = std::getenv("QV_BENCH_DIR");
    return std::string(dir && *dir ? dir : ".") + "/" + name;
}

const std::string& readPath() {
    static const std::string path = benchPath("file_bench_input.bin");
    return path;
}

const std::string& writePath() {
    static const std::string path = benchPath("file_bench_output.bin");
    return path;
}

std::vector<char>& block() {
    static std::vector<char> b = [] {
        std::vector<char> v(kBlock);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>(i * 2654435761u >> 24);
        return v;
    }();
    return b;
}

// The input file, written once per run.
void ensureInput() {
    static bool done = [] {
        FILE* f = std::fopen(readPath().c_str(), "wb");
        if (!f) return false;
        for (uint64_t n = 0; n < kFileSize; n += kBlock) std::fwrite(block().data(), 1, kBlock, f);
        std::fclose(f);
        return true;
    }();
    if (!done) std::abort();
}

void dropCache(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

void warmCache(const std::string& path) {
    std::string cmd = "cat '" + path + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
}

void prepare(benchmark::State& state, bool cold) {
    state.PauseTiming();
    if (cold) {
        dropCache(readPath());
    } else {
        warmCache(readPath());
    }
    state.ResumeTiming();
}

void readWithLibrary(benchmark::State& state, bool cold) {
    ensureInput();
    XString path;
    path.setFromUtf8(readPath().c_str());
    std::vector<char> buffer(kBlock);
    for (auto _ : state) {
        prepare(state, cold);
        QuiverHandle h;
        int kind;
        if (!openForRead(path, h, kind, nullptr)) std::abort();
        uint64_t total = 0;
        uint32_t got;
        bool eof = false;
        while (!eof) {
            if (!h.readBytes(buffer.data(), kBlock, got, eof, nullptr)) std::abort();
            total += got;
            if (got < kBlock) break;
        }
        if (total != kFileSize) std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void readWithDd(benchmark::State& state, bool cold, const char* blockSize = "1M") {
    ensureInput();
    std::string cmd = "dd if='" + readPath() + "' of=/dev/null bs=" + blockSize + " status=none";
    for (auto _ : state) {
        prepare(state, cold);
        if (std::system(cmd.c_str()) != 0) std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_ReadBytes_Warm(benchmark::State& state) { readWithLibrary(state, false); }
void BM_DdRead_Warm(benchmark::State& state) { readWithDd(state, false); }
// dd with the 64 KiB pieces readBytes is held to, for comparison.
void BM_Dd64kRead_Warm(benchmark::State& state) { readWithDd(state, false, "64K"); }
void BM_ReadBytes_Cold(benchmark::State& state) { readWithLibrary(state, true); }
void BM_DdRead_Cold(benchmark::State& state) { readWithDd(state, true); }

// Writing: a new file of 1 GiB in 1 MiB blocks, into the page cache, as
// dd does without conv=fsync. Untimed before each pass: the previous
// output goes and all dirty data is written back, so that no pass is
// throttled by the write-back of an earlier one.
void removeOutput(benchmark::State& state) {
    state.PauseTiming();
    std::remove(writePath().c_str());
    sync();
    state.ResumeTiming();
}

void BM_WriteBytes(benchmark::State& state) {
    XString path;
    path.setFromUtf8(writePath().c_str());
    for (auto _ : state) {
        removeOutput(state);
        QuiverHandle h;
        int kind;
        if (!openForWrite(path, h, kind, nullptr)) std::abort();
        for (uint64_t n = 0; n < kFileSize; n += kBlock)
            if (!h.writeBytes(block().data(), kBlock, nullptr, nullptr)) std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_DdWrite(benchmark::State& state) {
    std::string cmd = "dd if=/dev/zero of='" + writePath() + "' bs=1M count=1024 status=none";
    for (auto _ : state) {
        removeOutput(state);
        if (std::system(cmd.c_str()) != 0) std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

#define FILE_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
FILE_BENCH(BM_ReadBytes_Warm);
FILE_BENCH(BM_DdRead_Warm);
FILE_BENCH(BM_Dd64kRead_Warm);
FILE_BENCH(BM_ReadBytes_Cold);
FILE_BENCH(BM_DdRead_Cold);
FILE_BENCH(BM_WriteBytes);
FILE_BENCH(BM_DdWrite);

}  // namespace

// File throughput on a shared machine swings with what else runs, so the
// passes of all benchmarks are interleaved at random and each is judged
// by its median over several repetitions.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int n = static_cast<int>(args.size());
    auto name = [](const char* base) {
        return std::string(base) + "/iterations:3/real_time_median";
    };
    int status = runWithRatios(n, args.data(),
                               {{name("BM_ReadBytes_Warm"), name("BM_DdRead_Warm"), 0.9},
                                {name("BM_ReadBytes_Warm"), name("BM_Dd64kRead_Warm"), 0.9},
                                {name("BM_ReadBytes_Cold"), name("BM_DdRead_Cold"), 0.9},
                                {name("BM_WriteBytes"), name("BM_DdWrite"), 0.9}});
    std::remove(readPath().c_str());
    std::remove(writePath().c_str());
    return status;
}
