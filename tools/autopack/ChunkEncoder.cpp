#include "ChunkEncoder.h"

#include <algorithm>

#include "crypto/PayloadCipher.h"
#include "log/LogBase.h"
#include "payload/PayloadFormat.h"

// A stored chunk grows by at most one block of padding or one tag when
// encrypted.
static_assert(chunking::kLargeChunk + 16 < payload::kChunkLimit, "chunks must fit the format");
static_assert(payloadseal::kTagBytes <= 16, "chunks must fit the format");

namespace {
// The deflater takes its input in slices of this size, and the progress
// counter moves after each (a few times a second even at level 9).
constexpr uint32_t kSlice = 65536;
}  // namespace

ChunkBuffers::ChunkBuffers()
    : input(chunking::kLargeChunk + payloadseal::kTagBytes),
      packed(chunking::kLargeChunk + payloadseal::kTagBytes) {}

ChunkEncoder::ChunkEncoder(int level, const PayloadEncryption& encryption)
    : m_level(level), m_deflater(level, false), m_mode(encryption.mode) {
    if (m_mode == PayloadEncryption::kCompatible)
        setupPayloadAes(m_aes, encryption.keyBits, *encryption.key);
    if (m_mode == PayloadEncryption::kAuthenticated) m_seal.copyKeysFrom(*encryption.seal);
}

bool ChunkEncoder::deflateChunk(const uint8_t* in, uint32_t n, std::vector<uint8_t>& out,
                                uint32_t& outSize, std::atomic<uint64_t>& bytesDone,
                                uint32_t& counted, bool& failed) {
    failed = false;
    Deflater& stream = m_deflater;
    stream.reset();
    if (stream.engine == nullptr) {
        failed = true;
        return false;
    }
    stream.nextOut = out.data();
    stream.availOut = n;  // a stream that fills the input's size does not shrink it
    // Fed in slices: the deflater gives the same stream however its input
    // is split.
    uint32_t fed = 0;
    bool finished = false;
    while (!finished) {
        if (stream.availIn == 0 && fed < n) {
            stream.nextIn = in + fed;
            stream.availIn = std::min(n - fed, kSlice);
            fed += stream.availIn;
        }
        if (stream.availOut == 0) return false;
        if (!stream.deflate(fed == n, finished)) {
            failed = true;
            return false;
        }
        bytesDone.fetch_add(stream.totalIn - counted, std::memory_order_relaxed);
        counted = stream.totalIn;
    }
    outSize = stream.totalOut;
    return outSize < n;
}

bool ChunkEncoder::encode(ChunkBuffers& chunk, std::atomic<uint64_t>& bytesDone,
                          std::string& error) {
    uint8_t* data = chunk.input.data();
    uint32_t length = chunk.inputSize;
    uint32_t flag = payload::kStoredFlag;
    uint32_t packedSize = 0;
    uint32_t counted = 0;
    bool failed = false;
    if (m_level > 0 &&
        deflateChunk(data, length, chunk.packed, packedSize, bytesDone, counted, failed)) {
        data = chunk.packed.data();
        length = packedSize;
        flag = 0;
    }
    bytesDone.fetch_add(chunk.inputSize - counted, std::memory_order_relaxed);
    if (failed) {
        error = "compression failed (out of memory?)";
        return false;
    }

    if (m_mode == PayloadEncryption::kAuthenticated) {
        if (chunk.chunkIndex > payloadseal::kMaxChunkIndex) {
            error = "a file is too large for authenticated encryption (more than 16 TiB)";
            return false;
        }
        // In place, the tag right after: both buffers have room for it.
        payloadseal::PieceId id;
        id.kind = payloadseal::kChunk;
        id.entry = chunk.entryIndex;
        id.chunk = chunk.chunkIndex;
        const uint8_t stored = flag ? 1 : 0;
        m_seal.seal(id, &stored, 1, data, length, data + length);
        length += payloadseal::kTagBytes;
    } else if (m_mode == PayloadEncryption::kCompatible) {
        LogNull log;
        chunk.plainView.borrowData(const_cast<uint8_t*>(data), length);
        bool sealed = payloadEncryptPiece(m_aes, chunk.plainView, chunk.sealed, &log);
        chunk.plainView.forget();
        if (!sealed) {
            error = "out of memory while encrypting";
            return false;
        }
        data = chunk.sealed.getData();
        length = chunk.sealed.getSize();
    }
    chunk.sizeWord = flag | length;
    chunk.data = data;
    return true;
}
