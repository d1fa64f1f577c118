#pragma once
#include <cstddef>
#include <cstdint>

// Base64 kernels for long runs with the standard alphabet. All give the
// same results as the byte-by-byte coder; ContentCoding.cpp picks the
// fastest the processor supports.
namespace base64kernels {

#if defined(__i386__) || defined(__x86_64__)
// Encodes 192 bytes into 256 characters; reads up to 196 bytes of input.
void encodeBlockSsse3(const uint8_t* in, char* out);
// Decodes groups of 16 alphabet characters while every character of a group
// is in the alphabet; returns the characters consumed (a multiple of 16),
// having written three bytes for every four of them. Writes up to 4 bytes
// beyond the decoded ones.
size_t decodeRunSsse3(const uint8_t* in, size_t n, uint8_t* out);
#endif

}  // namespace base64kernels
