/*
 * Encodes chunks on a fixed pool of worker threads while the caller's thread writes the finished
 * chunks, and the byte runs queued between them, strictly in the order they were handed in. A slot
 * goes from the free list to the caller (acquire), then to the shared work queue and the write
 * queue (submit), is marked done by a worker, and is written and freed by the caller. m_work, each
 * slot's done/ok/error and m_stop are shared under m_lock, while m_items, m_free and the failure
 * state belong to the caller's thread. The caller alternates acquire and submit, may call
 * queueBytes in between, and ends with finish.
 */
#include "ParallelChunks.h"

#include "PackageOutput.h"
#include "PayloadWriter.h"
#include "base/ByteFields.h"
#include "payload/PayloadFormat.h"

namespace {
// Chunk buffers per worker: one being encoded, one encoded and waiting for
// its turn to be written, with room for the reader to fill the next.
constexpr size_t kSlotsPerWorker = 2;
constexpr size_t kSpareSlots = 2;
}  // namespace

ParallelChunks::ParallelChunks(PackageOutput& output,
                               std::vector<std::unique_ptr<ChunkEncoder>> encoders,
                               std::function<void()> whileWaiting)
    : m_output(output), m_encoders(std::move(encoders)), m_whileWaiting(std::move(whileWaiting)) {
    // For example, 4 encoders give 4 * 2 + 2 = 10 slots; acquire blocks once none is free, which
    // is what bounds memory.
    const size_t slots = m_encoders.size() * kSlotsPerWorker + kSpareSlots;
    for (size_t i = 0; i < slots; ++i) {
        // Each slot lives in m_slots for the object's whole life, so the raw pointers in m_free,
        // m_work and m_items stay valid.
        m_slots.push_back(std::make_unique<Slot>());
        m_free.push_back(m_slots.back().get());
    }
    for (auto& encoder : m_encoders)
        m_threads.emplace_back(&ParallelChunks::work, this, encoder.get());
}

ParallelChunks::~ParallelChunks() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // m_stop is set under the lock so a worker testing the wait predicate cannot miss it
        // between its test and its sleep.
        m_stop = true;
    }
    m_workReady.notify_all();
    for (std::thread& t : m_threads) t.join();
}

void ParallelChunks::work(ChunkEncoder* encoder) {
    for (;;) {
        Slot* slot;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // The predicate guards against spurious wakeups, and stop is tested first, so a worker
            // returns even while m_work still holds slots.
            m_workReady.wait(hold, [this] { return m_stop || !m_work.empty(); });
            if (m_stop) return;
            slot = m_work.front();
            m_work.pop_front();
        }
        std::string error;
        // Encoding runs outside the lock so the workers run in parallel; each encoder is used by
        // its own thread only, and the shared counter is atomic.
        const bool ok = encoder->encode(slot->chunk, m_bytesEncoded, error);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // The results are stored under the same lock that waitFor reads done under, so once
            // done is seen, ok and error are complete.
            slot->ok = ok;
            slot->error = std::move(error);
            slot->done = true;
        }
        m_chunkDone.notify_all();
    }
}

bool ParallelChunks::fail(const std::string& text) {
    // Only the first error is kept. Returning false lets callers write "return fail(...)".
    if (!m_failed) m_error = text;
    m_failed = true;
    return false;
}

bool ParallelChunks::writeSlot(Slot& slot) {
    // A chunk goes out as its 4-byte size word followed by its data. Only the bits under
    // kChunkLengthMask give the data length, but the whole word is written as it is.
    if (!slot.ok) return fail(slot.error);
    std::string sizeWord;
    bytefields::append32(sizeWord, slot.chunk.sizeWord);
    if (!m_output.write(sizeWord) ||
        !m_output.write(slot.chunk.data, slot.chunk.sizeWord & payload::kChunkLengthMask))
        return fail(m_output.error());
    // The slot is freed only once its bytes are written, so its buffers are never refilled before
    // they are out.
    m_free.push_back(&slot);
    return true;
}

bool ParallelChunks::waitFor(const Slot& slot, bool wait) {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!slot.done) {
        if (!wait) return false;
        // wait_for returns true as soon as the slot is done. On a timeout the lock is dropped for
        // whileWaiting, so workers can post their results meanwhile.
        if (m_chunkDone.wait_for(hold, kWaitTick, [&slot] { return slot.done; })) break;
        if (m_whileWaiting) {
            hold.unlock();
            m_whileWaiting();
            hold.lock();
        }
    }
    return true;
}

bool ParallelChunks::writeReady(bool waitForOne) {
    while (!m_items.empty()) {
        Item& item = m_items.front();
        if (item.slot == nullptr) {
            if (!m_output.write(item.bytes)) return fail(m_output.error());
        } else {
            // A front chunk that is not done yet stops the writing: nothing after it may go out
            // ahead of it.
            if (!waitFor(*item.slot, waitForOne)) return true;
            if (!writeSlot(*item.slot)) return false;
            // Only the first chunk is waited for. After it, just the chunks already done are
            // written, so one call blocks at most once.
            waitForOne = false;
        }
        m_items.pop_front();
    }
    return true;
}

ChunkBuffers* ParallelChunks::acquire() {
    // Whatever is ready is written first without blocking. Only when no slot is free does it wait
    // for the oldest chunk, whose slot then comes back.
    if (m_failed || !writeReady(false)) return nullptr;
    if (m_free.empty() && !writeReady(true)) return nullptr;
    m_acquired = m_free.back();
    m_free.pop_back();
    return &m_acquired->chunk;
}

void ParallelChunks::submit() {
    Slot* slot = m_acquired;
    m_acquired = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // done is reset before the slot enters m_work, because a worker may take it as soon as the
        // lock is released.
        slot->done = false;
        m_work.push_back(slot);
    }
    m_workReady.notify_one();
    Item item;
    item.slot = slot;
    // m_items takes chunks in submission order, and that order alone decides the output order.
    m_items.push_back(std::move(item));
}

bool ParallelChunks::queueBytes(const std::string& bytes) {
    if (m_failed) return false;
    if (m_items.empty()) {
        // With nothing pending, these bytes come next and can go out at once.
        if (!m_output.write(bytes)) return fail(m_output.error());
        return true;
    }
    // Consecutive byte runs are merged into a single item.
    if (m_items.back().slot == nullptr) {
        m_items.back().bytes += bytes;
    } else {
        Item item;
        item.bytes = bytes;
        m_items.push_back(std::move(item));
    }
    return true;
}

bool ParallelChunks::finish() {
    while (!m_failed && !m_items.empty())
        if (!writeReady(true)) return false;
    return !m_failed;
}
