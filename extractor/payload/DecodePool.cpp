/*
 * Runs decoding on several threads. readAll, on its own thread, fills a ring of Records and, for
 * chunks, an input Slot as well. Each worker's work pops a waiting slot number and decodes that
 * chunk with its own ChunkDecoder into its two slabs through WorkerPieces, which queues the pieces
 * in the slot. On the calling thread, readEntryHeader and readFileContent take records only from
 * the front of the ring. writeChunk drains a slot's pieces in order, giving slabs back and finally
 * freeing the slot. One mutex and one condition guard all shared state, and every change wakes
 * every waiter.
 */
#include "payload/DecodePool.h"

#include <new>

#include "base/Memory.h"
#include "log/LogBase.h"
#include "log/LogRecorder.h"
#include "payload/ChecksumOutput.h"
#include "payload/ExtractionProgress.h"
#include "payload/PayloadFormat.h"
#include "streams/Output.h"

namespace {

// Two slabs let a worker decode the next piece while the writer still holds the one before.
constexpr unsigned kSlabsPerWorker = 2;
// A chunk's pieces waiting for the writer: at most one per slab of its
// worker, or the one stored piece.
constexpr unsigned kPiecesPerSlot = kSlabsPerWorker;
// Records read ahead: entries without content take no input buffer, so
// their number is bounded here.
constexpr unsigned kRecords = 64;

}  // namespace

struct DecodePool::Worker {
    DecodePool* pool = nullptr;
    ChunkDecoder decoder;
    qv::Thread thread;
    uint8_t* slabs[kSlabsPerWorker] = {};
    // Under the pool's lock: slabs lent out, and the one lent for the piece
    // being decoded (-1: none).
    bool slabBusy[kSlabsPerWorker] = {};
    // Kept apart from slabBusy so that piece() can tell whether data lies in the slab just lent or
    // in the input buffer.
    int lent = -1;
};

// A slot holds one chunk from the moment it is read until the writer is done with it. Its pieces
// form a small ring indexed by firstPiece and pieceCount.
struct DecodePool::Slot {
    uint8_t* buffer = nullptr;  // payload::kChunkLimit + payload::kChunkSpare
    ChunkRecord chunk;
    bool busy = false;  // under the pool's lock: read and not yet written
    // What decoding logged: the worker's until done, then the writer's.
    LogRecorder log;
    // Under the pool's lock.
    struct Piece {
        const uint8_t* data;
        uint32_t length;
        Worker* worker;
        int slab;  // -1: in the input buffer
    };
    Piece pieces[kPiecesPerSlot];
    unsigned firstPiece = 0;
    unsigned pieceCount = 0;
    bool done = false;
    ChunkDecoder::Result result = ChunkDecoder::Result::kDecoded;
};

// One entry of the read-ahead ring. Which fields hold a value depends on kind, and the writer
// copies them out before dropRecord lets the reader reuse the entry.
struct DecodePool::Record {
    enum Kind { kEntry, kChunk, kFileEnd, kFailed };
    Kind kind = kFailed;
    PayloadEntry entry;      // kEntry
    bool ok = false;         // kEntry: whether the record could be read
    unsigned slot = 0;       // kChunk
    uint32_t length = 0;     // kChunk: as it lies in the payload
    FileContentState state;  // kFileEnd
    LogRecorder log;         // what reading it logged
};

// A worker's output: its slabs, lent one at a time; pieces go to the slot
// being decoded for the writer.
class DecodePool::WorkerPieces : public PieceOutput {
public:
    WorkerPieces(DecodePool& pool, Worker& worker, Slot& slot)
        : m_pool(pool), m_worker(worker), m_slot(slot) {}

    // Waits under the lock until one of this worker's slabs is back from the writer. Once the pool
    // stops it returns null, which ends that decode.
    uint8_t* slab() override {
        qv::MutexLock hold(m_pool.m_lock);
        for (;;) {
            if (m_pool.m_stopping) return nullptr;
            for (unsigned i = 0; i < kSlabsPerWorker; ++i)
                if (!m_worker.slabBusy[i]) {
                    m_worker.slabBusy[i] = true;
                    m_worker.lent = static_cast<int>(i);
                    return m_worker.slabs[i];
                }
            m_pool.m_changed.wait(m_pool.m_lock);
        }
    }

    bool piece(const uint8_t* data, uint32_t length, bool) override {
        qv::MutexLock hold(m_pool.m_lock);
        if (m_pool.m_stopping) return false;
        int slab = -1;
        if (m_worker.lent >= 0) {
            const uint8_t* lent = m_worker.slabs[m_worker.lent];
            // A piece inside the slab just lent is tied to that slab so the writer can give it
            // back. Other data, such as a stored chunk's in the input buffer, gets slab -1.
            if (data >= lent && data < lent + kSlabBytes) {
                slab = m_worker.lent;
                m_worker.lent = -1;
            }
        }
        // The index wraps modulo kPiecesPerSlot. pieceCount stays within that because each queued
        // inflated piece keeps one of the worker's two slabs busy, and a stored chunk queues one
        // piece.
        Slot::Piece& p = m_slot.pieces[(m_slot.firstPiece + m_slot.pieceCount++) % kPiecesPerSlot];
        p.data = data;
        p.length = length;
        p.worker = &m_worker;
        p.slab = slab;
        m_pool.m_changed.notifyAll();
        return true;
    }

private:
    DecodePool& m_pool;
    Worker& m_worker;
    Slot& m_slot;
};

unsigned DecodePool::defaultWorkers() {
    const unsigned processors = qv::processorCount();
    return processors < kMaxWorkers ? processors : kMaxWorkers;
}

DecodePool::DecodePool(PayloadReader& reader) : m_reader(reader) {}

DecodePool::~DecodePool() {
    // Threads are stopped first so that none still touches the slabs and buffers about to be
    // freed.
    stop();
    for (unsigned i = 0; i < m_workerCount; ++i)
        for (uint8_t* slab : m_workers[i].slabs) qv::freeBytes(slab);
    for (unsigned i = 0; i < m_slotCount; ++i) qv::freeBytes(m_slots[i].buffer);
    delete[] m_workers;
    delete[] m_slots;
    delete[] m_records;
}

void DecodePool::stop() {
    {
        qv::MutexLock hold(m_lock);
        // The flag is set and the waiters woken under the lock, and the threads are joined outside
        // it, because each thread needs the lock to see the flag and leave.
        m_stopping = true;
        m_changed.notifyAll();
    }
    m_readerThread.join();
    for (unsigned i = 0; i < m_workerCount; ++i) m_workers[i].thread.join();
}

bool DecodePool::start(unsigned workers) {
    // A second start, or zero workers, is refused.
    if (m_workers || workers == 0) return false;
    if (workers > kMaxWorkers) workers = kMaxWorkers;
    // Every worker busy, one chunk being written and one being read.
    const unsigned slots = workers + 2;
    m_workers = new (std::nothrow) Worker[workers];
    m_slots = new (std::nothrow) Slot[slots];
    m_records = new (std::nothrow) Record[kRecords];
    // On any failure below, whatever was already allocated is left for the destructor to free.
    if (!m_workers || !m_slots || !m_records || !m_waiting.reserve(slots)) return false;
    m_workerCount = workers;
    m_slotCount = slots;
    m_recordCount = kRecords;
    for (unsigned i = 0; i < slots; ++i) {
        m_slots[i].buffer =
            static_cast<uint8_t*>(qv::allocBytes(payload::kChunkLimit + payload::kChunkSpare));
        if (!m_slots[i].buffer) return false;
    }
    for (unsigned i = 0; i < workers; ++i) {
        Worker& worker = m_workers[i];
        worker.pool = this;
        // Each decoder gets its keys from the payload reader here, before any thread runs.
        if (!worker.decoder.ready() || !m_reader.prepareDecoder(worker.decoder)) return false;
        for (uint8_t*& slab : worker.slabs) {
            slab = static_cast<uint8_t*>(qv::allocBytes(PieceOutput::kSlabBytes));
            if (!slab) return false;
        }
    }
    for (unsigned i = 0; i < workers; ++i)
        if (!m_workers[i].thread.start(workerMain, &m_workers[i])) {
            // Any workers already started are stopped and joined before failing.
            stop();
            return false;
        }
    // The reader last: once it runs, the payload reader is the pool's.
    if (!m_readerThread.start(readerMain, this)) {
        stop();
        return false;
    }
    return true;
}

void DecodePool::workerMain(void* worker) {
    Worker* w = static_cast<Worker*>(worker);
    w->pool->work(*w);
}

void DecodePool::work(Worker& worker) {
    m_lock.lock();
    for (;;) {
        while (!m_stopping && m_waiting.empty()) m_changed.wait(m_lock);
        if (m_stopping) break;
        Slot& slot = m_slots[m_waiting.pop()];
        // Decoding runs without the lock; WorkerPieces retakes it briefly for each slab and piece.
        m_lock.unlock();
        WorkerPieces pieces(*this, worker, slot);
        // The worker owns slot.log until done is set, and the writer plays it only after that.
        slot.log.clearLog();
        const ChunkDecoder::Result result = worker.decoder.decode(slot.chunk, pieces, &slot.log);
        m_lock.lock();
        // A slab lent for a piece that never came is free again.
        if (worker.lent >= 0) worker.slabBusy[worker.lent] = false;
        worker.lent = -1;
        slot.result = result;
        slot.done = true;
        m_changed.notifyAll();
    }
    m_lock.unlock();
}

void DecodePool::readerMain(void* pool) { static_cast<DecodePool*>(pool)->readAll(); }

// A linear scan that returns m_slotCount when every slot is busy.
unsigned DecodePool::freeSlot() const {
    unsigned free = 0;
    while (free < m_slotCount && m_slots[free].busy) ++free;
    return free;
}

void DecodePool::readAll() {
    for (;;) {
        // Room for a record, and for a chunk a free slot.
        Record* record = nullptr;
        unsigned slot = m_slotCount;
        {
            qv::MutexLock hold(m_lock);
            for (;;) {
                if (m_stopping) return;
                if (m_recordsUsed < m_recordCount) {
                    // A record needs a free ring entry. A chunk also needs a free input slot, so
                    // entries and file starts go ahead even when every slot is busy.
                    if (m_reading != Reading::kChunks) break;
                    slot = freeSlot();
                    if (slot < m_slotCount) break;
                }
                m_changed.wait(m_lock);
            }
            // The ring position is fixed under the lock but filled outside it. The writer cannot
            // reach it until m_recordsUsed grows.
            record = &m_records[(m_firstRecord + m_recordsUsed) % m_recordCount];
        }
        // The file start gives no record, so the loop goes round again, this time waiting for a
        // slot for the first chunk.
        if (!readRecord(*record, slot)) continue;
        qv::MutexLock hold(m_lock);
        if (record->kind == Record::kChunk) {
            Slot& chunkSlot = m_slots[slot];
            // The slot is reset and queued for the workers only now that its buffer is filled, so
            // workers take chunks in read order.
            chunkSlot.busy = true;
            chunkSlot.done = false;
            chunkSlot.firstPiece = 0;
            chunkSlot.pieceCount = 0;
            m_waiting.push(slot);
        }
        ++m_recordsUsed;
        // Once reading has stopped, at the end entry or a failure, this record is the last and the
        // thread leaves.
        m_readerDone = m_reading == Reading::kStopped;
        m_changed.notifyAll();
        if (m_readerDone) return;
    }
}

bool DecodePool::readRecord(Record& record, unsigned slot) {
    record.log.clearLog();
    // Reading moves from entries to file start for a file entry, then to chunks, then back to
    // entries at the file's end. An unreadable entry, the end entry or any failure moves it to
    // stopped.
    if (m_reading == Reading::kEntries) {
        record.kind = Record::kEntry;
        record.ok = m_reader.readEntryHeader(record.entry, &record.log);
        if (!record.ok || record.entry.type == payload::kEntryEnd) {
            m_reading = Reading::kStopped;
        } else if (record.entry.type == payload::kEntryFile) {
            // The name is kept for readChunkRecord, which reads every chunk of this file.
            m_readEntry.name.setSb(record.entry.name);
            m_reading = Reading::kFileStart;
        }
        return true;
    }
    if (m_reading == Reading::kFileStart) {
        // A failure here is the content's, right after the entry.
        if (!m_reader.beginFileContent(m_readState, &record.log)) {
            record.kind = Record::kFailed;
            m_reading = Reading::kStopped;
            return true;
        }
        m_reading = Reading::kChunks;
        return false;
    }
    Slot& chunkSlot = m_slots[slot];
    const ChunkRead read = m_reader.readChunkRecord(m_readEntry, m_readState, chunkSlot.buffer,
                                                    chunkSlot.chunk, &record.log);
    if (read == ChunkRead::kFailed) {
        record.kind = Record::kFailed;
        m_reading = Reading::kStopped;
    } else if (read == ChunkRead::kEnd) {
        record.kind = Record::kFileEnd;
        // The state at the file's end is copied into the record so that the writer can check the
        // file with endFileContent.
        record.state = m_readState;
        m_reading = Reading::kEntries;
    } else {
        record.kind = Record::kChunk;
        record.slot = slot;
        record.length = chunkSlot.chunk.length;
    }
    return true;
}

DecodePool::Record* DecodePool::takeRecord() {
    qv::MutexLock hold(m_lock);
    while (m_recordsUsed == 0 && !m_readerDone) m_changed.wait(m_lock);
    // The record stays in the ring until dropRecord, so the caller copies out what it needs first.
    return m_recordsUsed ? &m_records[m_firstRecord] : nullptr;
}

void DecodePool::dropRecord() {
    qv::MutexLock hold(m_lock);
    m_firstRecord = (m_firstRecord + 1) % m_recordCount;
    --m_recordsUsed;
    m_changed.notifyAll();
}

bool DecodePool::readEntryHeader(PayloadEntry& entry, LogBase* log) {
    Record* taken = takeRecord();
    if (!taken || taken->kind != Record::kEntry) {
        // Asked for more than the payload reader would have read.
        entry.type = payload::kEntryEnd;
        entry.name.clear();
        if (log) log->logError("Failed to find file marker");
        return false;
    }
    Record& record = *taken;
    entry.type = record.entry.type;
    entry.name.setSb(record.entry.name);
    entry.localTime = record.entry.localTime;
    entry.attributes = record.entry.attributes;
    entry.progressBytes = record.entry.progressBytes;
    entry.hasMode = record.entry.hasMode;
    entry.mode = record.entry.mode;
    entry.linkTarget.setSb(record.entry.linkTarget);
    // What the reader logged is replayed now, where the single-threaded path would have logged it.
    record.log.playTo(log);
    const bool ok = record.ok;
    // Dropped only after every field is copied, because dropping lets the reader overwrite the
    // entry.
    dropRecord();
    return ok;
}

bool DecodePool::readFileContent(const PayloadEntry& entry, Output& output,
                                 ExtractionProgress* progress, uint32_t& crcOut, uint64_t& sizeOut,
                                 LogBase* log) {
    crcOut = 0;
    sizeOut = 0;
    ChecksumOutput counted(output);
    // h starts at the entry's progressBytes and gains 4 per record, and is added only to the first
    // chunk. With progressBytes 20, a first chunk of length 1000 reports 1024 read and produced +
    // 24 written; later chunks add 4 each.
    uint32_t h = entry.progressBytes;
    for (;;) {
        Record* taken = takeRecord();
        // Finding an entry where content should be, or nothing at all, is reported as a missing
        // compressed size.
        if (!taken || taken->kind == Record::kEntry)
            return failEntry(log, "Failed to read compressed size.", entry.name);
        Record& record = *taken;
        record.log.playTo(log);
        const Record::Kind kind = record.kind;
        const unsigned slotIndex = record.slot;
        const uint32_t length = record.length;
        // Copied before dropRecord, since the reader may reuse the record afterwards.
        const FileContentState state = record.state;
        dropRecord();
        // A failure record has already logged its reason through the replayed log.
        if (kind == Record::kFailed) return false;
        h += 4;
        if (kind == Record::kFileEnd) {
            // The CRC and size are of what the output accepted, and endFileContent checks them.
            crcOut = counted.crc();
            sizeOut = counted.bytes();
            return m_reader.endFileContent(entry, state, crcOut, log);
        }
        Slot& slot = m_slots[slotIndex];
        uint64_t produced = 0;
        if (!writeChunk(slot, entry, counted, produced, log)) return false;
        if (progress) progress->onProgress(length + h, static_cast<uint32_t>(produced) + h);
        h = 0;
    }
}

bool DecodePool::writeChunk(Slot& slot, const PayloadEntry& entry, Output& output,
                            uint64_t& produced, LogBase* log) {
    // After a refused write the rest of the chunk is taken unwritten, so
    // that its worker and slot are free again.
    bool written = true;
    ChunkDecoder::Result result = ChunkDecoder::Result::kDecoded;
    for (;;) {
        Slot::Piece piece;
        {
            qv::MutexLock hold(m_lock);
            while (slot.pieceCount == 0 && !slot.done) m_changed.wait(m_lock);
            if (slot.pieceCount == 0) {
                result = slot.result;
                break;
            }
            piece = slot.pieces[slot.firstPiece];
            slot.firstPiece = (slot.firstPiece + 1) % kPiecesPerSlot;
            --slot.pieceCount;
        }
        if (written && piece.length > 0)
            written = output.write(piece.data, piece.length, 1, nullptr, log) == 1;
        // produced counts every decoded byte, written or not, and feeds the progress report.
        produced += piece.length;
        if (piece.slab >= 0) {
            qv::MutexLock hold(m_lock);
            // The slab goes back to its worker, which may be waiting in slab().
            piece.worker->slabBusy[piece.slab] = false;
            m_changed.notifyAll();
        }
    }
    bool ok = true;
    // A refused write is reported alone; the worker's result and log for that chunk are dropped.
    if (!written) {
        ok = failEntry(log, ChunkDecoder::failureText(ChunkDecoder::Result::kNotWritten),
                       entry.name);
    } else if (result != ChunkDecoder::Result::kDecoded) {
        // The worker's inner reasons come first, then the failure text with the entry's name.
        slot.log.playTo(log);
        ok = failEntry(log, ChunkDecoder::failureText(result), entry.name);
    }
    // Only now may the reader fill the slot again.
    qv::MutexLock hold(m_lock);
    slot.busy = false;
    m_changed.notifyAll();
    return ok;
}
