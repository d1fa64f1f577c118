#pragma once
#include <cstdint>

// The operating system's sources of randomness.
namespace qv {

// Fills n bytes from the system's cryptographic random source. False for a
// negative n, a null buffer, or when the source cannot be reached.
bool systemRandom(int n, void* buffer);

// Tests put a source of their own in the system's place, so that chosen
// bytes come out (a clash of random names) or the source fails; null puts
// the system's back.
using RandomSource = bool (*)(int n, void* buffer);
void setRandomSource(RandomSource source);

// A weak seed for when the cryptographic source fails: the tick count
// combined with the current thread's id.
uint32_t weakSeed();

}  // namespace qv
