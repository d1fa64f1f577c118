#pragma once
#include <cstdint>

#include "crypto/PayloadSeal.h"
#include "payload/WaitingRing.h"
#include "platform/Threads.h"

// Checks the tags of a sealed payload's chunk pieces on threads of its own
// while the caller reads on: the whole-payload check before extraction
// (PayloadReader::authenticateAll) hashes every chunk, and this spreads
// that work over the processors. The caller reads each piece into a
// buffer lent here and hands it over; a thread checks it with keys of its
// own and gives the buffer back. The buffers (two more than threads, each
// payload::kChunkLimit bytes and payload::kChunkSpare) bound the memory.
//
// Only whether every piece matched is told: a chunk that fails reads the
// same whichever chunk it is, and the caller reports any failure it meets
// itself only after allMatch, since each such failure lies after every
// piece handed over.
class TagCheckPool {
public:
    TagCheckPool() = default;
    ~TagCheckPool();
    TagCheckPool(const TagCheckPool&) = delete;
    TagCheckPool& operator=(const TagCheckPool&) = delete;

    // Starts the threads with the keys of seal. False when memory or
    // threads run short: then nothing runs and the caller checks alone.
    bool start(const PayloadSeal& seal, unsigned threads);

    // A buffer for the next piece, waiting while every one is in use; null
    // once a piece has failed (nothing after it matters).
    uint8_t* nextBuffer();
    // Hands over the piece read into the buffer nextBuffer gave last: a
    // chunk record's length bytes, its tag last.
    void check(const payloadseal::PieceId& id, bool stored, uint32_t length);
    // Waits for every piece handed over; true when all matched.
    bool allMatch();

private:
    struct Checker;
    struct Piece {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        payloadseal::PieceId id;
        uint8_t associated = 0;  // the stored flag
    };

    static void checkerMain(void* checker);
    void work(Checker& checker);
    void stop();

    unsigned m_checkerCount = 0;
    Checker* m_checkers = nullptr;
    unsigned m_pieceCount = 0;
    Piece* m_pieces = nullptr;
    unsigned m_lent = 0;  // the piece whose buffer the caller reads into

    // Under m_lock: free pieces (a stack of numbers), pieces waiting for a
    // thread (a ring, in payload order), pieces not yet checked, whether
    // one failed, and the order to stop.
    qv::Mutex m_lock;
    qv::Condition m_changed;
    unsigned* m_free = nullptr;
    unsigned m_freeCount = 0;
    WaitingRing m_waiting;
    unsigned m_unchecked = 0;
    bool m_failed = false;
    bool m_stopping = false;
};
