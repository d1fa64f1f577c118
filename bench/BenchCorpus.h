#pragma once
// The compression benchmarks' input: the corpus that bench/prepare_corpus.sh
// gathers from this machine (QV_BENCH_CORPUS, or build/bench/corpus.bin),
// and zlib's raw deflate (default strategy) that makes their streams.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "ZlibRawDeflate.h"

using Bytes = std::vector<unsigned char>;

inline const Bytes& corpus() {
    static const Bytes data = [] {
        const char* path = std::getenv("QV_BENCH_CORPUS");
        std::ifstream f(path != nullptr ? path : "build/bench/corpus.bin", std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (b.size() < 50000000) {
            std::fprintf(stderr, "corpus missing or small: run bench/prepare_corpus.sh\n");
            std::exit(2);
        }
        return b;
    }();
    return data;
}

inline Bytes zlibDeflate(const unsigned char* p, size_t n, int level) {
    Bytes out;
    zlibRawDeflateInto(p, n, level, Z_DEFAULT_STRATEGY, out);
    return out;
}
