#pragma once
#include <cstdint>

class DataBuffer;

// Decoder of the library's bzip2-packed data blocks: a 4-byte magic
// (E1 A7 94 B3), the 32-bit little-endian uncompressed size, then one bzip2
// stream, decompressed by libbzip2.
class QuiverBzip2 {
public:
    static constexpr uint32_t kBlockMagic = 0xB394A7E1;

    QuiverBzip2() = default;
    virtual ~QuiverBzip2() = default;

    // Empty input: out cleared, true. Otherwise true only when the stream
    // ends properly within the declared size + 20 bytes; on any failure out
    // is left empty.
    bool decompressBlock(const DataBuffer& in, DataBuffer& out);
};
