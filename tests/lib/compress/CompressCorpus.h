#pragma once
// Inputs for the compression tests: edge sizes, text, source code, a
// binary, random bytes, bytes with the longest codes and long runs.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace compress_corpus {

using Bytes = std::vector<unsigned char>;

struct Item {
    std::string name;
    Bytes data;
};

// A xorshift generator's state for a seed, and its next state.
inline uint32_t randomState(uint32_t seed) { return seed * 2654435761u + 1; }
inline uint32_t nextRandom(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

inline Bytes randomBytes(size_t n, uint32_t seed) {
    Bytes out(n);
    uint32_t x = randomState(seed);
    for (size_t i = 0; i < n; i++) out[i] = static_cast<unsigned char>(nextRandom(x) >> 24);
    return out;
}

inline Bytes readFile(const std::string& path, size_t limit) {
    std::ifstream f(path, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (out.size() > limit) out.resize(limit);
    return out;
}

// Words from a small vocabulary: compressible like prose, with matches at
// every distance and length.
inline Bytes wordText(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"the ",    "deflate ", "window ",   "of ",
                                         "stream ", "and ",     "block ",    "Huffman ",
                                         "code, ",  "length\n", "distance ", "a "};
    Bytes rnd = randomBytes(n, seed);
    Bytes out;
    for (size_t i = 0; out.size() < n; i++) {
        const char* w = kWords[rnd[i % n] % 12];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(n);
    return out;
}

// Bytes and copies whose frequencies halve from one to the next: the
// rare ones get the longest codes deflate allows, literal and distance.
inline Bytes skewedBytes(size_t n, uint32_t seed) {
    Bytes out;
    uint32_t x = randomState(seed);
    // How many low bits of r are zero, at most most: k with chance 2^-(k+1).
    auto halving = [](uint32_t r, int most) { return __builtin_ctz(r | (1u << most)); };
    while (out.size() < n) {
        const uint32_t r = nextRandom(x);
        const size_t distance = size_t(1) << halving(nextRandom(x), 15);
        if ((r & 3) != 0 || distance > out.size()) {
            out.push_back(static_cast<unsigned char>(halving(r >> 2, 24)));
            continue;
        }
        const size_t from = out.size() - distance;
        for (size_t i = 0; i < 3 + (r >> 28); i++) out.push_back(out[from + i]);
    }
    out.resize(n);
    return out;
}

inline std::vector<Item> items() {
    std::vector<Item> c;
    c.push_back({"empty", {}});
    c.push_back({"one byte", {'x'}});
    c.push_back({"source code", readFile(__FILE__, 1 << 20)});
    c.push_back({"license text", readFile("/usr/share/common-licenses/GPL-3", 1 << 20)});
    c.push_back({"binary", readFile("/proc/self/exe", 700000)});
    c.push_back({"word text", wordText(400000, 7)});
    c.push_back({"random", randomBytes(150000, 3)});
    c.push_back({"skewed", skewedBytes(300000, 11)});
    c.push_back({"long run", Bytes(300000, 'a')});
    Bytes runs;
    for (int i = 0; runs.size() < 200000; i++)
        runs.insert(runs.end(), 1 + (i * 37) % 600, static_cast<unsigned char>(i));
    c.push_back({"runs of varied length", runs});
    for (size_t n : {32505u, 32506u, 32507u, 65535u, 65536u, 65537u})
        c.push_back({"text of " + std::to_string(n), wordText(n, static_cast<uint32_t>(n))});
    // Incompressible bytes are one symbol each: around the 16383-symbol block.
    for (size_t n : {16382u, 16383u, 16384u, 32766u, 32767u})
        c.push_back({"random of " + std::to_string(n), randomBytes(n, static_cast<uint32_t>(n))});
    return c;
}

}  // namespace compress_corpus
