#pragma once
#include <cstdint>

// The operating system's sources of randomness.
namespace qv {

// Fills n bytes from the system's cryptographic random source. False for a
// negative n, a null buffer, or when the source cannot be reached.
bool systemRandom(int n, void* buffer);

// A weak seed for when the cryptographic source fails: the tick count
// combined with the current thread's id.
uint32_t weakSeed();

}  // namespace qv
