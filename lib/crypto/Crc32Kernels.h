#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 kernels on the bare register. All give identical results; the
// dispatcher in ZipCRC.cpp picks the fastest the processor supports.
namespace crc32kernels {

// t[0] is the standard reflected byte table (entry 1 is 0x77073096);
// t[k][i] is entry i advanced over k further zero bytes, so that eight
// bytes can be folded per step.
struct Tables {
    uint32_t t[8][256];
};
extern const Tables kTables;

uint32_t updatePortable(uint32_t reg, const uint8_t* p, size_t n);
#if defined(__i386__) || defined(__x86_64__)
uint32_t updateClmul(uint32_t reg, const uint8_t* p, size_t n);  // needs PCLMULQDQ and SSE4.1
#endif

}  // namespace crc32kernels
