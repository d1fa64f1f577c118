// Charset conversion beside glibc's iconv and Base64 beside OpenSSL's block
// coder, over 64 MiB; and the cost of a one-byte code page's first
// conversion, which unpacks its tables.
#include <iconv.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchInput.h"
#include "RatioReporter.h"
#include "base/DataBuffer.h"
#include "base/Memory.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/StringBuffer.h"

namespace {

constexpr size_t kSize = 64u << 20;

// Words from several scripts: Latin with accents, Cyrillic, Greek, Arabic,
// Chinese, Japanese and an emoji, separated by spaces and punctuation.
const std::string& mixedUtf8() {
    // The text is built once, on first call, and shared by all benchmarks that read it. The fixed
    // seed makes every run convert the same bytes.
    static const std::string text = [] {
        // The literal "stra\xC3\x9F" "e" is split because a hex escape would otherwise swallow the
        // following 'e'. Adjacent literals join into one element, so the array has 15 words.
        const char* words[] = {"the",
                               "quick",
                               "caf\xC3\xA9",
                               "na\xC3\xAFve",
                               "stra\xC3\x9F"
                               "e",
                               "\xD0\xBC\xD0\xB8\xD1\x80",
                               "\xD0\xB4\xD0\xBE\xD0\xBC",
                               "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
                               "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
                               "\xE4\xB8\xAD\xE6\x96\x87",
                               "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                               "\xF0\x9F\x98\x80",
                               "data",
                               "2024",
                               "file.txt"};
        std::mt19937 rng(5);
        std::string s;
        // A word plus its separator adds at most 11 bytes, so the final append past kSize stays
        // within the reserved 64 extra bytes and does not reallocate.
        s.reserve(kSize + 64);
        while (s.size() < kSize) {
            s += words[rng() % (sizeof words / sizeof words[0])];
            // About one separator in eight is ", " instead of a single space.
            s += (rng() % 8 == 0) ? ", " : " ";
        }
        return s;
    }();
    return text;
}

// Copies the converted bytes into a vector, so the caller's static keeps its own data after the
// local DataBuffer is gone.
std::vector<uint8_t> convertWith(int from, int to, const void* p, size_t n) {
    DataBuffer out;
    EncodingConvert c;
    c.convert(from, to, p, static_cast<uint32_t>(n), out, nullptr);
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

const std::vector<uint8_t>& mixedUtf16() {
    // Input for the reverse direction. It is produced with the same pair of code pages as
    // BM_Utf8ToUtf16_Library, and BM_Utf16ToUtf8_Iconv reads it as "UTF-16LE".
    static const std::vector<uint8_t> v =
        convertWith(65001, 1200, mixedUtf8().data(), mixedUtf8().size());
    return v;
}

// Every byte that 1252 maps, in random order (iconv rejects the others).
const std::vector<uint8_t>& text1252() {
    static const std::vector<uint8_t> v = [] {
        std::vector<uint8_t> mapped;
        // Byte 0 and the five listed bytes are left out, leaving 250 candidates.
        for (int b = 1; b < 256; ++b)
            if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
                mapped.push_back(static_cast<uint8_t>(b));
        std::vector<uint8_t> t(kSize);
        std::mt19937 rng(9);
        // About one byte in four is drawn from the mapped set. The rest are lowercase ASCII
        // letters, giving text that is mostly plain with scattered high bytes.
        for (auto& b : t)
            b = (rng() % 4 == 0) ? mapped[rng() % mapped.size()]
                                 : static_cast<uint8_t>('a' + rng() % 26);
        return t;
    }();
    return v;
}

const std::string& randomBase64() {
    // Encodes randomInput() once with the library's own encoder. Both decode benchmarks then time
    // the same Base64 text.
    static const std::string s = [] {
        StringBuffer sb;
        encodeBase64(randomInput().data(), static_cast<uint32_t>(randomInput().size()), sb);
        return std::string(sb.getString(), sb.getSize());
    }();
    return s;
}

void runLibrary(benchmark::State& state, int from, int to, const void* p, size_t n) {
    DataBuffer out;
    EncodingConvert c;
    // Like the peer's output block, the output buffer exists before timing.
    c.convert(from, to, p, static_cast<uint32_t>(n), out, nullptr);
    for (auto _ : state) {
        out.clear();
        c.convert(from, to, p, static_cast<uint32_t>(n), out, nullptr);
        benchmark::DoNotOptimize(out.getData());
    }
    // The rate counts input bytes. UTF-16 input is a different size from its UTF-8 source, so the
    // two directions measure different byte counts.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void runIconv(benchmark::State& state, const char* from, const char* to, const void* p, size_t n) {
    // Unlike runLibrary, the descriptor is opened once before timing, so the timed loop excludes
    // iconv's setup.
    iconv_t cd = iconv_open(to, from);
    // Every pair here writes at most 2 output bytes per input byte, so 4 per byte plus 16 leaves
    // room. For example, n = 1 gives a 20-byte buffer.
    std::vector<char> out(n * 4 + 16);
    for (auto _ : state) {
        // With null buffers, iconv returns the descriptor to its initial state, so each iteration
        // starts like a fresh conversion.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(static_cast<const char*>(p));
        size_t srcLeft = n;
        char* dst = out.data();
        size_t dstLeft = out.size();
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
            state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_Utf8ToUtf16_Library(benchmark::State& s) {
    runLibrary(s, 65001, 1200, mixedUtf8().data(), mixedUtf8().size());
}
void BM_Utf8ToUtf16_Iconv(benchmark::State& s) {
    runIconv(s, "UTF-8", "UTF-16LE", mixedUtf8().data(), mixedUtf8().size());
}
void BM_Utf16ToUtf8_Library(benchmark::State& s) {
    runLibrary(s, 1200, 65001, mixedUtf16().data(), mixedUtf16().size());
}
void BM_Utf16ToUtf8_Iconv(benchmark::State& s) {
    runIconv(s, "UTF-16LE", "UTF-8", mixedUtf16().data(), mixedUtf16().size());
}
void BM_Cp1252ToUtf16_Library(benchmark::State& s) {
    runLibrary(s, 1252, 1200, text1252().data(), text1252().size());
}
void BM_Cp1252ToUtf16_Iconv(benchmark::State& s) {
    runIconv(s, "CP1252", "UTF-16LE", text1252().data(), text1252().size());
}

// Encoding appends to an existing string, so both sides write into an
// output block that exists before timing.
void BM_Base64Encode_Library(benchmark::State& state) {
    const auto& d = randomInput();
    StringBuffer out;
    encodeBase64(d.data(), static_cast<uint32_t>(d.size()), out);
    for (auto _ : state) {
        out.clear();
        encodeBase64(d.data(), static_cast<uint32_t>(d.size()), out);
        benchmark::DoNotOptimize(out.getString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Base64Encode_OpenSsl(benchmark::State& state) {
    const auto& d = randomInput();
    // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL. For 10
    // bytes that is 16 + 1, and 10/3*4 + 8 = 20 covers it.
    std::vector<unsigned char> out(d.size() / 3 * 4 + 8);
    for (auto _ : state) {
        EVP_EncodeBlock(out.data(), d.data(), static_cast<int>(d.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

// Decoding returns a new block, so both sides decode into a fresh one.
void BM_Base64Decode_Library(benchmark::State& state) {
    const auto& t = randomBase64();
    for (auto _ : state) {
        uint32_t n = 0;
        // decodeBase64 returns a new block and stores its length in n. The block must be released
        // with qv::freeBytes, which keeps the comparison with the per-iteration allocation on the
        // OpenSSL side.
        uint8_t* block = decodeBase64(t.data(), static_cast<uint32_t>(t.size()), n);
        benchmark::DoNotOptimize(block);
        qv::freeBytes(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

void BM_Base64Decode_OpenSsl(benchmark::State& state) {
    const auto& t = randomBase64();
    for (auto _ : state) {
        // Allocated inside the loop to match the library's fresh block. Sixteen characters give
        // 16/4*3 + 8 = 20 bytes for at most 12 decoded ones.
        std::unique_ptr<unsigned char[]> out(new unsigned char[t.size() / 4 * 3 + 8]);
        EVP_DecodeBlock(out.get(), reinterpret_cast<const unsigned char*>(t.data()),
                        static_cast<int>(t.size()));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

// Each iteration is the first conversion of another one-byte code page, in
// both directions, so that both of its tables are unpacked.
void BM_FirstConversionOfCodePage(benchmark::State& state) {
    static const int pages[] = {437,   737,   775,   850,   852,   855,   857,   858,
                                860,   861,   862,   863,   864,   865,   866,   869,
                                874,   875,   1250,  1251,  1253,  1254,  1255,  1256,
                                1257,  1258,  28592, 28593, 28594, 28595, 28596, 28597,
                                28598, 28599, 28603, 28605, 37,    500,   870,   708};
    // next is static, so a page used once is never used again in the process. That keeps every
    // timed conversion a first one.
    static size_t next = 0;
    const uint8_t byte = 0xE9;
    for (auto _ : state) {
        if (next >= sizeof pages / sizeof pages[0]) {
            state.SkipWithError("no unused code page left");
            break;
        }
        int cp = pages[next++];
        DataBuffer wide, back;
        EncodingConvert c;
        c.convert(cp, 1200, &byte, 1, wide, nullptr);
        // The second conversion goes from UTF-16 back to the page, which needs the page's reverse
        // table as well as its forward one.
        c.convert(1200, cp, wide.getData(), wide.getSize(), back, nullptr);
        benchmark::DoNotOptimize(back.getData());
    }
}

BENCHMARK(BM_Utf8ToUtf16_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToUtf16_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToUtf8_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToUtf8_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp1252ToUtf16_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp1252ToUtf16_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_OpenSsl)->Unit(benchmark::kMillisecond);
// The iteration count is fixed because each iteration uses up a page from the list. One run of 36
// takes 36 of the 40 pages, so the framework cannot choose a count that runs past the list.
BENCHMARK(BM_FirstConversionOfCodePage)->Iterations(36)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Pairs each library benchmark with the peer it is compared against.
    // BM_FirstConversionOfCodePage has no peer and is not listed.
    return runWithRatios(argc, argv,
                         {{"BM_Utf8ToUtf16_Library", "BM_Utf8ToUtf16_Iconv", 1.0},
                          {"BM_Utf16ToUtf8_Library", "BM_Utf16ToUtf8_Iconv", 1.0},
                          {"BM_Cp1252ToUtf16_Library", "BM_Cp1252ToUtf16_Iconv", 1.0},
                          {"BM_Base64Encode_Library", "BM_Base64Encode_OpenSsl", 1.0},
                          {"BM_Base64Decode_Library", "BM_Base64Decode_OpenSsl", 1.0}});
}
