#pragma once
#include <cstddef>
#include <cstdint>

// SHA-1 compression over whole 64-byte blocks. All kernels give identical
// results; Sha1.cpp picks the fastest the processor supports.
namespace sha1kernels {

using Compress = void (*)(uint32_t state[5], const uint8_t* blocks, size_t count);

void compressPortable(uint32_t state[5], const uint8_t* blocks, size_t count);
#if defined(__i386__) || defined(__x86_64__)
void compressShaNi(uint32_t state[5], const uint8_t* blocks,
                   size_t count);  // needs SHA, SSSE3, SSE4.1
#endif

Compress activeCompress();

}  // namespace sha1kernels
