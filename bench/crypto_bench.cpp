// AES-256-CBC decryption, AES-256 counter mode, SHA-1 and PBKDF2-HMAC-SHA1
// beside OpenSSL, over 64 MiB of random data (PBKDF2: one WinZip AES
// entry's key derivation, 1000 iterations, 66 bytes); SHA-256 over the same
// data as messages of 16 KiB each, and PBKDF2-HMAC-SHA256 at 600,000
// iterations, 32 bytes (what one password guess costs at that count).
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "BenchInput.h"
#include "RatioReporter.h"
#include "crypto/Aes.h"
#include "crypto/Pbkdf2.h"
#include "crypto/Sha1.h"
#include "crypto/Sha256.h"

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

constexpr size_t kSha256Message = 16 << 10;

void sha256Library(const uint8_t* message, uint8_t out[32]) {
    Sha256::digest(message, uint32_t(kSha256Message), out);
}

// OpenSSL's quickest road for many messages: the digest fetched once, one
// context reused.
class Sha256OpenSsl {
public:
    Sha256OpenSsl() : m_md(EVP_MD_fetch(nullptr, "SHA256", nullptr)), m_ctx(EVP_MD_CTX_new()) {}
    ~Sha256OpenSsl() {
        EVP_MD_CTX_free(m_ctx);
        EVP_MD_free(m_md);
    }
    void operator()(const uint8_t* message, uint8_t out[32]) {
        unsigned len;
        EVP_DigestInit_ex2(m_ctx, m_md, nullptr);
        EVP_DigestUpdate(m_ctx, message, kSha256Message);
        EVP_DigestFinal_ex(m_ctx, out, &len);
    }

private:
    EVP_MD* m_md;
    EVP_MD_CTX* m_ctx;
};

template <typename Digest>
void runSha256(benchmark::State& state, Digest digest) {
    const auto& d = randomInput();
    uint8_t out[32];
    for (auto _ : state)
        for (size_t at = 0; at < d.size(); at += kSha256Message) {
            digest(d.data() + at, out);
            benchmark::DoNotOptimize(out);
        }
    setBytes(state, d.size());
}

void BM_Sha256_Library(benchmark::State& state) { runSha256(state, sha256Library); }
void BM_Sha256_OpenSsl(benchmark::State& state) { runSha256(state, Sha256OpenSsl()); }

// The two in turn over the same messages, eight at a time (which goes
// first alternates), timed group by group. With the SHA extensions both run
// at the speed of the round instruction, so the difference is a fraction
// of a percent, less than a shared machine's drift between benchmarks:
// the counter "ratio" is the median over the groups of OpenSSL's time over
// the library's, which a pause of the process during one group does not
// move.
void BM_Paired_Sha256(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr size_t kGroup = 8 * kSha256Message;
    const auto& d = randomInput();
    Sha256OpenSsl peer;
    uint8_t ours[32], theirs[32];
    sha256Library(d.data(), ours);
    peer(d.data(), theirs);
    if (std::memcmp(ours, theirs, 32) != 0) {
        state.SkipWithError("the digests differ");
        return;
    }
    auto group = [&](bool library, const uint8_t* at) {
        for (size_t i = 0; i < kGroup; i += kSha256Message) {
            if (library)
                sha256Library(at + i, ours);
            else
                peer(at + i, theirs);
        }
        benchmark::DoNotOptimize(ours);
        benchmark::DoNotOptimize(theirs);
    };
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state)
        for (size_t at = 0; at < d.size(); at += kGroup) {
            const Clock::time_point t0 = Clock::now();
            group(oursFirst, d.data() + at);
            const Clock::time_point t1 = Clock::now();
            group(!oursFirst, d.data() + at);
            const Clock::time_point t2 = Clock::now();
            const double first = std::chrono::duration<double>(t1 - t0).count();
            const double second = std::chrono::duration<double>(t2 - t1).count();
            ratios.push_back(oursFirst ? second / first : first / second);
            oursFirst = !oursFirst;
        }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

const char kPassword[] = "a typical password";
const uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_Pbkdf2WinZipAes256_Library(benchmark::State& state) {
    uint8_t out[66];
    for (auto _ : state) {
        pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(kPassword), sizeof kPassword - 1, kSalt, 16,
                       1000, out, 66);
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

constexpr uint32_t kPbkdf2Sha256Iterations = 600000;

void BM_Pbkdf2Sha256_600k_Library(benchmark::State& state) {
    uint8_t out[32];
    for (auto _ : state) {
        pbkdf2HmacSha256(reinterpret_cast<const uint8_t*>(kPassword), sizeof kPassword - 1, kSalt,
                         16, kPbkdf2Sha256Iterations, out, 32);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state, 32);
}

void BM_Pbkdf2Sha256_600k_OpenSsl(benchmark::State& state) {
    uint8_t out[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(kPassword, sizeof kPassword - 1, kSalt, 16, kPbkdf2Sha256Iterations,
                          EVP_sha256(), 32, out);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state, 32);
}

BENCHMARK(BM_AesCbcDecrypt_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesCbcDecrypt_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesCtr_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesCtr_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2WinZipAes256_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pbkdf2WinZipAes256_OpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha256_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paired_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2Sha256_600k_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2Sha256_600k_OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

// The WinZip AES PBKDF2 goal is absolute (under 2 ms, shown as the
// benchmark's time); its ratio is printed for orientation with no goal of
// its own. The SHA-256 goal is judged on the two in turn, which the
// machine's drift between one benchmark and the next does not skew.
// PBKDF2-HMAC-SHA256's time per derivation is the cost of one password
// guess; its ratio has no goal either.
int main(int argc, char** argv) {
    return runWithRatios(argc, argv,
                         {{"BM_AesCbcDecrypt_Library", "BM_AesCbcDecrypt_OpenSsl", 0.5},
                          {"BM_AesCtr_Library", "BM_AesCtr_OpenSsl", 0.5},
                          {"BM_Sha1_Library", "BM_Sha1_OpenSsl", 0.4},
                          {"BM_Pbkdf2WinZipAes256_Library", "BM_Pbkdf2WinZipAes256_OpenSsl", 0.0},
                          {"BM_Paired_Sha256", "", 1.0},
                          {"BM_Sha256_Library", "BM_Sha256_OpenSsl", 0.0},
                          {"BM_Pbkdf2Sha256_600k_Library", "BM_Pbkdf2Sha256_600k_OpenSsl", 0.0}});
}
