#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// 64 MiB of pseudo-random bytes (fixed seed), made once per program: the
// common input of the throughput benchmarks.
inline const std::vector<uint8_t>& randomInput() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(64u << 20);
        std::mt19937_64 rng(42);
        for (size_t i = 0; i < v.size(); i += 8) {
            uint64_t r = rng();
            std::memcpy(&v[i], &r, 8);
        }
        return v;
    }();
    return data;
}
