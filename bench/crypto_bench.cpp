// AES-256-CBC decryption, AES-256 counter mode, SHA-1 and PBKDF2-HMAC-SHA1
// beside OpenSSL, over 64 MiB of random data (PBKDF2: one WinZip AES
// entry's key derivation, 1000 iterations, 66 bytes).
#include <openssl/evp.h>

#include <vector>

#include "BenchInput.h"
#include "RatioReporter.h"
#include "crypto/Aes.h"
#include "crypto/HmacSha1.h"
#include "crypto/Sha1.h"

namespace {

const uint8_t kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                          0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                          0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
const uint8_t kIv[16] = {};

void setBytes(benchmark::State& state, size_t perIteration) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(perIteration));
}

void BM_AesCbcDecrypt_Library(benchmark::State& state) {
    const auto& d = randomInput();
    std::vector<uint8_t> out(d.size());
    Aes aes;
    aes.setKeyLength(256);
    aes.setKeyFromBytes(kKey, 32);
    aes.prepare(Aes::kModeCbc, Aes::kDecrypt);
    uint32_t n = 0;
    for (auto _ : state) {
        aes.decryptCbc(d.data(), int(d.size() * 8), out.data(), n, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, d.size());
}

void runEvp(benchmark::State& state, const EVP_CIPHER* cipher, bool decrypt) {
    const auto& d = randomInput();
    std::vector<uint8_t> out(d.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_CipherInit_ex(ctx, cipher, nullptr, kKey, kIv, decrypt ? 0 : 1);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int len = 0;
        EVP_CipherUpdate(ctx, out.data(), &len, d.data(), int(d.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    setBytes(state, d.size());
}

void BM_AesCbcDecrypt_OpenSsl(benchmark::State& state) { runEvp(state, EVP_aes_256_cbc(), true); }

void BM_AesCtr_Library(benchmark::State& state) {
    const auto& d = randomInput();
    std::vector<uint8_t> data(d);
    Aes aes;
    aes.setKeyLength(256);
    aes.setKeyFromBytes(kKey, 32);
    aes.prepare(Aes::kModeCtr, Aes::kEncrypt);
    for (auto _ : state) {
        uint8_t counter[16] = {}, keystream[16];
        int position = 16;
        aes.ctrCrypt(data.data(), uint32_t(data.size()), counter, keystream, position);
        benchmark::DoNotOptimize(data.data());
    }
    setBytes(state, d.size());
}

void BM_AesCtr_OpenSsl(benchmark::State& state) { runEvp(state, EVP_aes_256_ctr(), false); }

void BM_Sha1_Library(benchmark::State& state) {
    const auto& d = randomInput();
    uint8_t out[20];
    for (auto _ : state) {
        Sha1 sha1;
        sha1.reset();
        sha1.update(d.data(), uint32_t(d.size()));
        sha1.final(out);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state, d.size());
}

void BM_Sha1_OpenSsl(benchmark::State& state) {
    const auto& d = randomInput();
    uint8_t out[20];
    unsigned len;
    for (auto _ : state) {
        EVP_Digest(d.data(), d.size(), out, &len, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state, d.size());
}

const char kPassword[] = "a typical password";
const uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_Pbkdf2WinZipAes256_Library(benchmark::State& state) {
    uint8_t out[66];
    for (auto _ : state) {
        pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(kPassword), sizeof kPassword - 1, kSalt, 16, 1000, out, 66);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state, 66);
}

void BM_Pbkdf2WinZipAes256_OpenSsl(benchmark::State& state) {
    uint8_t out[66];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC_SHA1(kPassword, sizeof kPassword - 1, kSalt, 16, 1000, 66, out);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state, 66);
}

BENCHMARK(BM_AesCbcDecrypt_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesCbcDecrypt_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesCtr_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesCtr_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2WinZipAes256_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pbkdf2WinZipAes256_OpenSsl)->Unit(benchmark::kMicrosecond);

}  // namespace

// The PBKDF2 goal is absolute (under 2 ms, shown as the benchmark's time);
// its ratio is printed for orientation with no goal of its own.
int main(int argc, char** argv) {
    return runWithRatios(argc, argv, {{"BM_AesCbcDecrypt_Library", "BM_AesCbcDecrypt_OpenSsl", 0.5},
                                      {"BM_AesCtr_Library", "BM_AesCtr_OpenSsl", 0.5},
                                      {"BM_Sha1_Library", "BM_Sha1_OpenSsl", 0.4},
                                      {"BM_Pbkdf2WinZipAes256_Library", "BM_Pbkdf2WinZipAes256_OpenSsl", 0.0}});
}
