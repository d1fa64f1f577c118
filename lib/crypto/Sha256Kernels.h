#pragma once
#include <cstddef>
#include <cstdint>

// SHA-256 compression over whole 64-byte blocks. All kernels give identical
// results; Sha256.cpp picks the fastest the processor supports.
namespace sha256kernels {

// The 64 round constants of FIPS 180-4, shared by the kernels.
extern const uint32_t kRoundConstants[64];

using Compress = void (*)(uint32_t state[8], const uint8_t* blocks, size_t count);

void compressPortable(uint32_t state[8], const uint8_t* blocks, size_t count);
#if defined(__i386__) || defined(__x86_64__)
void compressShaNi(uint32_t state[8], const uint8_t* blocks, size_t count);  // needs SHA and SSSE3
#endif

Compress activeCompress();

}  // namespace sha256kernels
