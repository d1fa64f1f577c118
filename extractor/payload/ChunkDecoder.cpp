/*
 * Turns one chunk record into content pieces for a PieceOutput. It first checks and strips the
 * authentication tag, or decrypts whole AES blocks in place. A stored chunk then goes out as a
 * single piece, and a compressed one is inflated through SlabSink into slabs borrowed from the
 * output. The inflater's messages are collected in m_inflateLog and reach the caller's log only
 * when the output did not stop the decoding.
 */
#include "payload/ChunkDecoder.h"

#include <cstring>
#include <new>

#include "compress/InflateSink.h"
#include "compress/Inflater.h"
#include "log/LogBase.h"
#include "streams/InflateToOutput.h"

namespace {

// The inflater's sink: decodes in place into the output's slabs. A slab
// that fills up goes to the output as one piece, and decoding goes on in
// the next slab after the last 32 KiB of the content, copied there as its
// history.
class SlabSink : public InflateSink {
public:
    explicit SlabSink(PieceOutput& output) : m_output(output) {}

    bool writeChunk(const void* data, uint32_t length, LogBase*) override {
        // When the data does not fit the rest of the slab, the current slab is handed on and
        // writing goes on in a fresh one.
        if (length > room() && !nextSlab()) return false;
        std::memcpy(m_slab + m_end, data, length);
        m_end += length;
        return true;
    }
    bool spaceAvailable(uint32_t& bytes) override {
        // No limit is reported here; the bound is enforced by outputSpan and by moving to a new
        // slab.
        bytes = UINT32_MAX;
        return !m_stopped;
    }
    bool isAborted() const override { return m_stopped; }
    unsigned char* outputSpan(uint32_t minBytes, uint32_t, uint32_t& granted) override {
        granted = 0;
        // A request larger than a whole piece could not be met even in a fresh slab, so it is
        // refused with nothing granted.
        if (minBytes > PieceOutput::kPieceBytes) return nullptr;
        if (minBytes > room() && !nextSlab()) return nullptr;
        // Only the rest of the piece area is granted; the slack bytes after it are not offered.
        granted = room();
        return m_slab + m_end;
    }
    bool commitSpan(uint32_t length, LogBase*) override {
        if (length > room()) return false;
        m_end += length;
        return true;
    }

    // The last piece of the chunk; false when the output refused it.
    bool finish() {
        if (m_stopped) return false;
        // If no slab was ever lent, the chunk inflated to nothing, which counts as done without a
        // piece.
        if (!m_slab) return true;
        // The last piece leaves out the history prefix: with m_end at 32768 + 1000 it hands on
        // 1000 bytes, marked last of the chunk.
        m_stopped = !m_output.piece(m_slab + PieceOutput::kHistoryBytes,
                                    m_end - PieceOutput::kHistoryBytes, true);
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    uint32_t room() const {
        // Free space in the piece area is kHistoryBytes + kPieceBytes minus m_end. Before any slab
        // it is zero, which sends the first write through nextSlab.
        return m_slab ? PieceOutput::kHistoryBytes + PieceOutput::kPieceBytes - m_end : 0;
    }
    bool nextSlab() {
        if (m_stopped) return false;
        if (m_slab) {
            // The history leaves the full slab before the output has it.
            std::memcpy(m_history, m_slab + m_end - PieceOutput::kHistoryBytes,
                        PieceOutput::kHistoryBytes);
            if (!m_output.piece(m_slab + PieceOutput::kHistoryBytes,
                                m_end - PieceOutput::kHistoryBytes, false)) {
                m_stopped = true;
                return false;
            }
        }
        // If the output gives no slab, decoding stops for good, and every later call fails.
        uint8_t* slab = m_output.slab();
        if (!slab) {
            m_stopped = true;
            return false;
        }
        // The first slab of a chunk gets no copied history, but m_end still starts past the
        // reserved history area.
        if (m_slab) std::memcpy(slab, m_history, PieceOutput::kHistoryBytes);
        m_slab = slab;
        m_end = PieceOutput::kHistoryBytes;
        return true;
    }

    PieceOutput& m_output;
    uint8_t* m_slab = nullptr;
    uint32_t m_end = 0;  // in the slab, where the next byte goes
    bool m_stopped = false;
    // Holds the history between handing a slab on and getting the next one, because once it is
    // handed on the old slab belongs to the output again.
    uint8_t m_history[PieceOutput::kHistoryBytes];
};

}  // namespace

// The nothrow allocation may leave the inflater null. ready() reports this, and decode fails
// compressed chunks as damaged.
ChunkDecoder::ChunkDecoder() : m_inflater(new (std::nothrow) Inflater) {}

ChunkDecoder::~ChunkDecoder() { delete m_inflater; }

ChunkDecoder::Result ChunkDecoder::decode(ChunkRecord& chunk, PieceOutput& output, LogBase* log) {
    uint8_t* data = chunk.data;
    uint32_t length = chunk.length;
    if (m_encryption == Encryption::kAuthenticated) {
        const uint8_t associated = chunk.stored ? 1 : 0;
        // A chunk index beyond the maximum, or a record too short to hold a tag, is refused before
        // any decryption. Otherwise the tag is the last kTagBytes of the record.
        if (chunk.id.chunk > payloadseal::kMaxChunkIndex || length < payloadseal::kTagBytes)
            return Result::kRefused;
        length -= payloadseal::kTagBytes;
        // The stored flag goes in as one associated byte, so a record whose flag was changed fails
        // to open.
        if (!m_seal.open(chunk.id, &associated, 1, data, length, data + length))
            return Result::kRefused;
    } else if (m_encryption == Encryption::kCompatible && length > 0) {
        // An empty record skips decryption. Otherwise its length must be a multiple of the 16-byte
        // AES block: 48 passes, 50 fails.
        if (length % 16 != 0) {
            if (log) log->logError("Encrypted data is not a whole number of AES blocks.");
            return Result::kUndecryptable;
        }
        if (!m_aes.decryptPieceInPlace(data, length, log)) return Result::kUndecryptable;
    }
    if (chunk.stored) {
        // Stored data goes out straight from the record buffer as the final piece. An empty stored
        // chunk writes nothing and still counts as decoded.
        if (length > 0 && !output.piece(data, length, true)) return Result::kNotWritten;
        return Result::kDecoded;
    }
    if (!m_inflater) {
        if (log) log->logAllocationFailure(1, sizeof(Inflater));
        return Result::kDamaged;
    }
    // An output that refuses a piece has said why: what the inflater
    // makes of the refusal is dropped.
    SlabSink sink(output);
    // The recorder is cleared for each chunk because this decoder reuses it for every chunk it
    // handles.
    m_inflateLog.clearLog();
    const bool inflated = inflateMemoryToSink(*m_inflater, data, length, sink, &m_inflateLog);
    if (sink.stopped()) return Result::kNotWritten;
    m_inflateLog.playTo(log);
    if (!inflated) return Result::kDamaged;
    // The last slab is sent, as the final piece, only after the inflate has fully succeeded.
    return sink.finish() ? Result::kDecoded : Result::kNotWritten;
}

const char* ChunkDecoder::failureText(Result result) {
    switch (result) {
    case Result::kDecoded: return "";
    case Result::kRefused:
        return "The package was altered or is damaged: a chunk of this file fails its "
               "authentication.";
    case Result::kUndecryptable: return "Failed to decrypt file data.";
    case Result::kDamaged: return "Failed to inflate file data.";
    case Result::kNotWritten: return "Failed to write file data.";
    }
    // Reached only for a value outside the enum.
    return "";
}
