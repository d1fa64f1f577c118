#pragma once
#include <cstdint>

#include "payload/ChunkDecoder.h"
#include "payload/PayloadReader.h"
#include "payload/WaitingRing.h"
#include "platform/Threads.h"

// Decodes a payload's chunks on several threads while the calling thread
// writes, and gives the extraction loop exactly what the payload reader
// gives it on one thread: the same entries, content, progress and
// failures, in payload order.
//
// Three kinds of thread share the work. A reader thread of the pool's
// reads ahead: entry records and chunk records go, as they lie in the
// payload (still encrypted, still compressed), into a bounded set of input
// buffers and a queue of what was read, with what reading them logged; it
// stops at the end record or the first failure. Workers take the chunks in
// payload order, decrypt and inflate each into slabs of their own (two
// per worker) and hand the pieces back. The calling thread (the
// extraction loop) only writes: it takes from the queue strictly in
// payload order, a chunk's pieces as they come, one call each; a failure
// is logged where the single-threaded road would log it, and nothing
// after it is written. Memory is bounded by the workers' count, whatever
// the payload.
class DecodePool : public EntrySource {
public:
    static constexpr unsigned kMaxWorkers = 8;
    // The workers for this machine: one per processor, at most kMaxWorkers.
    static unsigned defaultWorkers();

    explicit DecodePool(PayloadReader& reader);
    ~DecodePool() override;
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // Prepares the buffers and decoders and starts the workers and the
    // reader (after the password check). False when memory or threads run
    // short: then nothing was started or read, and the reader serves alone.
    bool start(unsigned workers);

    bool readEntryHeader(PayloadEntry& entry, LogBase* log) override;
    bool readFileContent(const PayloadEntry& entry, Output& output, ExtractionProgress* progress,
                         uint32_t& crcOut, uint64_t& sizeOut, LogBase* log) override;
    bool linksAsIs() const override { return m_reader.linksAsIs(); }

private:
    struct Worker;
    struct Slot;
    struct Record;
    class WorkerPieces;

    static void workerMain(void* worker);
    void work(Worker& worker);
    static void readerMain(void* pool);
    void readAll();
    // Reads the next record into record (a chunk into the slot given);
    // false when reading moved on without a record to give.
    bool readRecord(Record& record, unsigned slot);
    unsigned freeSlot() const;  // under m_lock; m_slotCount: none
    void stop();
    // The next record in payload order, waiting for the reader; null when
    // it has stopped and every record was taken.
    Record* takeRecord();
    void dropRecord();
    // Takes a chunk's pieces and writes them; false on the first failure.
    // The slot is free again either way.
    bool writeChunk(Slot& slot, const PayloadEntry& entry, Output& output, uint64_t& produced,
                    LogBase* log);

    PayloadReader& m_reader;
    unsigned m_workerCount = 0;
    Worker* m_workers = nullptr;
    unsigned m_slotCount = 0;
    Slot* m_slots = nullptr;
    unsigned m_recordCount = 0;
    Record* m_records = nullptr;
    qv::Thread m_readerThread;

    // The reader thread's own: where reading stands.
    enum class Reading { kEntries, kFileStart, kChunks, kStopped };
    Reading m_reading = Reading::kEntries;
    PayloadEntry m_readEntry;  // the file whose chunks are being read
    FileContentState m_readState;

    // Under m_lock: the records read and not yet taken, the slots in use,
    // chunks waiting for a worker (slot numbers, in payload order), slot
    // and slab states, whether the reader has stopped, and the order to
    // stop.
    qv::Mutex m_lock;
    qv::Condition m_changed;
    unsigned m_firstRecord = 0;  // the oldest record not yet taken
    unsigned m_recordsUsed = 0;
    WaitingRing m_waiting;
    bool m_readerDone = false;
    bool m_stopping = false;
};
