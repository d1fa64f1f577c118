#pragma once
#include <cstdint>

// The library's random numbers: one process-wide R250 generator whose
// state comes from the system's cryptographic random source. Holds no
// state of its own. Safe from any thread: the generator is filled once and
// each number is taken under a lock.
class QuiverRand {
public:
    // n bytes straight from the system's cryptographic source.
    static bool systemRandom(int n, void* buffer);
    static uint32_t next();
    // Seeds the C library's generator with x and refills the state.
    static void seed(uint32_t x);
    // A number from a to b (a when they are equal).
    static uint32_t range(uint32_t a, uint32_t b);
};
