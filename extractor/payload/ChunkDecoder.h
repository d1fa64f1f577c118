#pragma once
#include <cstdint>

#include "crypto/Aes.h"
#include "crypto/PayloadSeal.h"
#include "log/LogRecorder.h"

class Inflater;
class LogBase;

// One chunk record's data as it lies in the payload (decrypted in place
// by the decoder), with what its record says about it. The buffer holding
// it has payload::kChunkSpare readable bytes after it.
struct ChunkRecord {
    uint8_t* data = nullptr;
    uint32_t length = 0;  // in the payload
    bool stored = false;
    payloadseal::PieceId id;  // authenticated encryption: the piece it is
};

// Takes a chunk's decoded content piece by piece, in order, and lends the
// memory that inflated pieces are decoded into.
class PieceOutput {
public:
    // A slab: the history of the piece before (the last 32 KiB of the
    // content decoded so far, which the inflater may copy from), then room
    // for a piece, then a little the inflater may write past the piece.
    static constexpr uint32_t kHistoryBytes = 32768;
    static constexpr uint32_t kPieceBytes = (1u << 20) + (1u << 17);
    static constexpr uint32_t kSlackBytes = 64;
    static constexpr uint32_t kSlabBytes = kHistoryBytes + kPieceBytes + kSlackBytes;

    virtual ~PieceOutput() = default;
    // Memory for the next piece (kSlabBytes); null stops the decoding.
    virtual uint8_t* slab() = 0;
    // The next length bytes of the content: in the slab last lent (after
    // its history) for an inflated piece, in the chunk record itself for
    // a stored one. The slab is the output's again. False stops the
    // decoding: the content was not written.
    virtual bool piece(const uint8_t* data, uint32_t length, bool lastOfChunk) = 0;
};

// Decrypts and inflates chunk records, one after another, with an
// inflater, a cipher and keys of its own: one decoder per thread. It
// allocates nothing per chunk and makes no library object, so decoders
// may work on several threads at once.
class ChunkDecoder {
public:
    enum class Result {
        kDecoded,
        kRefused,        // authenticated encryption: the tag does not match
        kUndecryptable,  // compatible encryption: not whole blocks
        kDamaged,        // the deflate data is damaged
        kNotWritten,     // the output refused a piece
    };
    enum class Encryption { kNone, kCompatible, kAuthenticated };

    ChunkDecoder();
    ~ChunkDecoder();
    ChunkDecoder(const ChunkDecoder&) = delete;
    ChunkDecoder& operator=(const ChunkDecoder&) = delete;

    // False when the inflater could not be had.
    bool ready() const { return m_inflater != nullptr; }
    // The keys, set by the payload reader (PayloadReader::prepareDecoder).
    void setEncryption(Encryption encryption) { m_encryption = encryption; }
    Aes& cipher() { return m_aes; }
    PayloadSeal& seal() { return m_seal; }

    // Decodes the chunk into output; the inner reasons of a failure go to
    // log (the caller adds its own text, failureText, naming the entry).
    Result decode(ChunkRecord& chunk, PieceOutput& output, LogBase* log);
    // The text the payload reader logs for a failure, before the entry's
    // name.
    static const char* failureText(Result result);

private:
    Inflater* m_inflater = nullptr;
    Encryption m_encryption = Encryption::kNone;
    Aes m_aes;
    PayloadSeal m_seal;
    LogRecorder m_inflateLog;
};
