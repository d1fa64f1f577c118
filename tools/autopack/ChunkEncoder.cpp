#include "ChunkEncoder.h"

#include <mutex>

#include "LibraryLock.h"
#include "PayloadFormat.h"
#include "compress/ZeeStream.h"
#include "crypto/PayloadCipher.h"
#include "log/LogBase.h"

// A stored chunk grows by at most one block of padding or one tag when
// encrypted.
static_assert(chunking::kLargeChunk + 16 < payload::kChunkLimit, "chunks must fit the format");
static_assert(payloadseal::kTagBytes <= 16, "chunks must fit the format");

ChunkBuffers::ChunkBuffers()
    : input(chunking::kLargeChunk + payloadseal::kTagBytes), packed(chunking::kLargeChunk + payloadseal::kTagBytes) {}

ChunkEncoder::ChunkEncoder(int level, const PayloadEncryption& encryption)
    : m_level(level), m_mode(encryption.mode) {
    if (m_mode == PayloadEncryption::kCompatible) setupPayloadAes(m_aes, encryption.keyBits, *encryption.key);
    if (m_mode == PayloadEncryption::kAuthenticated) m_seal.copyKeysFrom(*encryption.seal);
}

bool ChunkEncoder::deflateChunk(const uint8_t* in, uint32_t n, std::vector<uint8_t>& out,
                                uint32_t& outSize, bool& failed) {
    failed = false;
    ZeeStream stream(m_level, false);
    if (stream.engine == nullptr) {
        failed = true;
        return false;
    }
    stream.nextIn = in;
    stream.availIn = n;
    stream.nextOut = out.data();
    stream.availOut = n;  // a stream that fills the input's size does not shrink it
    bool finished = false;
    while (!finished) {
        if (stream.availOut == 0) return false;
        if (!stream.deflate(true, finished)) {
            failed = true;
            return false;
        }
    }
    outSize = stream.totalOut;
    return outSize < n;
}

bool ChunkEncoder::encode(ChunkBuffers& chunk, std::string& error) {
    uint8_t* data = chunk.input.data();
    uint32_t length = chunk.inputSize;
    uint32_t flag = payload::kStoredFlag;
    uint32_t packedSize = 0;
    bool failed = false;
    if (m_level > 0 && deflateChunk(data, length, chunk.packed, packedSize, failed)) {
        data = chunk.packed.data();
        length = packedSize;
        flag = 0;
    }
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
        std::lock_guard<std::mutex> hold(libraryObjectLock());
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
