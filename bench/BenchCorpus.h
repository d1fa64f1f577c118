#pragma once
// The compression benchmarks' input: the corpus that bench/prepare_corpus.sh
// gathers from this machine (QV_BENCH_CORPUS, or build/bench/corpus.bin),
// and zlib's raw deflate (window bits -15, memory level 8, default
// strategy) that makes their streams.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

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
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, n));
    z.next_in = const_cast<unsigned char*>(p);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
