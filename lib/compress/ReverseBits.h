#pragma once
#include <cstdint>

// Huffman codes are stored most significant bit first but read least
// significant bit first: the tables of both directions reverse them.
namespace bit_order {

// The low len (1 to 16) bits of code in reverse order: the halves,
// quarters, nibble pairs and bytes of 16 bits swapped, then shifted down.
inline uint32_t reverseBits(uint32_t code, uint32_t len) {
    uint32_t x = code & 0xFFFF;
    x = ((x & 0x5555) << 1) | ((x >> 1) & 0x5555);
    x = ((x & 0x3333) << 2) | ((x >> 2) & 0x3333);
    x = ((x & 0x0F0F) << 4) | ((x >> 4) & 0x0F0F);
    x = ((x & 0x00FF) << 8) | (x >> 8);
    return x >> (16 - len);
}

}  // namespace bit_order
