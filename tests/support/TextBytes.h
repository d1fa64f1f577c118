#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// n bytes of eleven lower-case letters from a seeded generator: text that
// deflates well, the same for a seed on every platform.
inline std::vector<uint8_t> textBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % 11 + 'a');
    return v;
}
