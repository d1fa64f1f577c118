#pragma once
#include <cstdint>

// Adler-32 checksum (RFC 1950): running value, starting at 1.
uint32_t adler32Update(uint32_t adler, const unsigned char* data, uint32_t length);
