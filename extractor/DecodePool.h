#pragma once
#include <cstdint>

#include "ChunkDecoder.h"
#include "PayloadReader.h"
#include "platform/Threads.h"

// Decodes a payload's chunks on several threads while the calling thread
// writes, and gives the extraction loop exactly what the payload reader
// gives it on one thread: the same entries, content, progress and
// failures, in payload order.
//
// The calling thread reads ahead: entry records and chunk records go, as
// they lie in the payload (still encrypted, still compressed), into a
// bounded set of input buffers and a queue of what was read, with what
// reading them logged. Workers take the chunks in payload order, decrypt
// and inflate each into slabs of their own (two per worker) and hand the
// pieces back. The extraction loop takes from the queue strictly in
// payload order: a chunk's pieces are written as they come, one call
// each; a failure is logged where the single-threaded road would log it,
// and nothing after it is written. Memory is bounded by the workers'
// count, whatever the payload.
class DecodePool : public EntrySource {
public:
    static constexpr unsigned kMaxWorkers = 8;
    // The workers for this machine: one per processor, at most kMaxWorkers.
    static unsigned defaultWorkers();

    explicit DecodePool(PayloadReader& reader);
    ~DecodePool() override;
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // Prepares the buffers and decoders and starts the workers (after the
    // password check). False when memory or threads run short: then
    // nothing was started and the reader serves alone.
    bool start(unsigned workers);

    bool readEntryHeader(PayloadEntry& entry, LogBase* log) override;
    bool readFileContent(const PayloadEntry& entry, Output& output, ExtractionProgress* progress, uint32_t& crcOut,
                         uint64_t& sizeOut, LogBase* log) override;
    bool linksAsIs() const override { return m_reader.linksAsIs(); }

private:
    struct Worker;
    struct Slot;
    struct Record;
    class WorkerPieces;

    static void workerMain(void* worker);
    void work(Worker& worker);
    void stop();
    // Reads the next record ahead when there is room; false when not.
    bool readAhead();
    void readAheadAll();
    // The next record in payload order (reading it first when none is).
    Record& takeRecord();
    void dropRecord();
    // Takes a chunk's pieces and writes them; false on the first failure.
    bool writeChunk(Slot& slot, const PayloadEntry& entry, Output& output, uint64_t& produced, LogBase* log);

    PayloadReader& m_reader;
    unsigned m_workerCount = 0;
    Worker* m_workers = nullptr;
    unsigned m_slotCount = 0;
    Slot* m_slots = nullptr;
    unsigned m_recordCount = 0;
    Record* m_records = nullptr;
    unsigned m_firstRecord = 0;  // the oldest record not yet taken
    unsigned m_recordsUsed = 0;

    // Reading ahead.
    enum class Reading { kEntries, kFileStart, kChunks, kStopped };
    Reading m_reading = Reading::kEntries;
    PayloadEntry m_readEntry;  // the file whose chunks are being read
    FileContentState m_readState;

    // Under m_lock: chunks waiting for a worker (slot numbers, in payload
    // order), slot and slab states, and the order to stop.
    qv::Mutex m_lock;
    qv::Condition m_changed;
    unsigned* m_waiting = nullptr;
    unsigned m_firstWaiting = 0;
    unsigned m_waitingCount = 0;
    bool m_stopping = false;
};
