#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Little-endian fields of the file formats read and written byte by byte:
// the payload, program images, resources, icons. The caller checks bounds.
namespace bytefields {

inline uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t load64(const uint8_t* p) {
    return load32(p) | (static_cast<uint64_t>(load32(p + 4)) << 32);
}

inline void store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends to a byte string or vector.
template <typename Bytes>
void append16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

template <typename Bytes>
void append32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

template <typename Bytes>
void append64(Bytes& out, uint64_t v) {
    append32(out, static_cast<uint32_t>(v));
    append32(out, static_cast<uint32_t>(v >> 32));
}

// Zero bytes up to the next multiple of alignment (a power of two).
inline void padTo(std::vector<uint8_t>& out, size_t alignment) {
    out.resize((out.size() + alignment - 1) & ~(alignment - 1), 0);
}

// value rounded up to a multiple of alignment (a power of two); 64-bit so
// that no 32-bit field of a hostile file can wrap it.
inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace bytefields
