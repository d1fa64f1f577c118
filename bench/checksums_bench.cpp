// CRC-32 beside zlib's crc32 and MD5 beside OpenSSL's, over 64 MiB of
// random data.
#include <openssl/evp.h>
#include <zlib.h>

#include <vector>

#include "BenchInput.h"
#include "RatioReporter.h"
#include "crypto/Md5.h"
#include "crypto/ZipCRC.h"

namespace {

void BM_Crc32_Library(benchmark::State& state) {
    const auto& d = randomInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32Buffer(d.data(), static_cast<uint32_t>(d.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Crc32_Zlib(benchmark::State& state) {
    const auto& d = randomInput();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, d.data(), static_cast<uInt>(d.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Md5_Library(benchmark::State& state) {
    const auto& d = randomInput();
    uint8_t out[16];
    for (auto _ : state) {
        Md5 md5;
        md5.update(d.data(), static_cast<uint32_t>(d.size()));
        md5.final(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Md5_OpenSsl(benchmark::State& state) {
    const auto& d = randomInput();
    uint8_t out[16];
    unsigned len;
    for (auto _ : state) {
        EVP_Digest(d.data(), d.size(), out, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

BENCHMARK(BM_Crc32_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5_OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runWithRatios(
        argc, argv,
        {{"BM_Crc32_Library", "BM_Crc32_Zlib", 1.0}, {"BM_Md5_Library", "BM_Md5_OpenSsl", 0.9}});
}
