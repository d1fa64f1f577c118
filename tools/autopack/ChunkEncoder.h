#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "PayloadEncryption.h"
#include "base/DataBuffer.h"
#include "compress/Deflater.h"
#include "crypto/Aes.h"
#include "crypto/PayloadSeal.h"

// How files are cut: the first chunks small, so that small files and the
// start of large ones come back quickly, then large ones.
namespace chunking {
constexpr uint32_t kSmallChunk = 90000;
constexpr uint64_t kSmallChunkCount = 4;
constexpr uint32_t kLargeChunk = 1048576;

inline uint32_t inputSizeOfChunk(uint64_t index) {
    return index < kSmallChunkCount ? kSmallChunk : kLargeChunk;
}
}  // namespace chunking

// One chunk on its way: the input bytes, then after encoding the size word
// and the bytes to write. The buffers keep their capacity from chunk to
// chunk. Filled on one thread and encoded on another, one at a time.
struct ChunkBuffers {
    ChunkBuffers();

    std::vector<uint8_t> input;  // chunking::kLargeChunk bytes and room for a tag
    uint32_t inputSize = 0;      // bytes of input in use
    uint32_t entryIndex = 0;     // the entry record's place, from 0
    uint32_t chunkIndex = 0;     // the chunk's place in its file, from 0

    uint32_t sizeWord = 0;          // stored flag and length, as in the payload
    const uint8_t* data = nullptr;  // the sizeWord's length of bytes to write

    std::vector<uint8_t> packed;  // deflate output, no larger than the input, and room for a tag
    DataBuffer plainView;         // borrows the piece to encrypt
    DataBuffer sealed;            // the encrypted piece
};

// Compresses a chunk as one raw deflate stream (stored when that does not
// shrink it) and, for a password-protected payload, encrypts it. One
// encoder per thread: it owns its cipher and its deflater.
class ChunkEncoder {
public:
    // level 0 stores every chunk.
    ChunkEncoder(int level, const PayloadEncryption& encryption);
    ChunkEncoder(const ChunkEncoder&) = delete;
    ChunkEncoder& operator=(const ChunkEncoder&) = delete;

    // Adds the chunk's input bytes to bytesDone as the deflater takes them
    // in, so that a watcher sees progress within a long chunk.
    bool encode(ChunkBuffers& chunk, std::atomic<uint64_t>& bytesDone, std::string& error);

private:
    // True when the deflate stream came out shorter than the input.
    bool deflateChunk(const uint8_t* in, uint32_t n, std::vector<uint8_t>& out, uint32_t& outSize,
                      std::atomic<uint64_t>& bytesDone, uint32_t& counted, bool& failed);

    int m_level;
    Deflater m_deflater;  // reset for every chunk
    PayloadEncryption::Mode m_mode;
    Aes m_aes;
    PayloadSeal m_seal;
};
