#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChunkEncoder.h"

class PackageOutput;

// Encodes chunks on worker threads and writes them, and the bytes queued
// between them, in the order they were handed in, so the output is the same
// whatever the number of threads. A fixed set of chunk buffers circulates:
// when all are in use, taking one waits for the oldest chunk and writes it,
// which keeps memory bounded however large the input.
class ParallelChunks {
public:
    // How often whileWaiting runs while the caller waits for a chunk.
    static constexpr std::chrono::milliseconds kWaitTick{100};

    // One worker per encoder. whileWaiting, if any, runs on the caller's
    // thread every kWaitTick that it waits for a worker (to show progress).
    ParallelChunks(PackageOutput& output, std::vector<std::unique_ptr<ChunkEncoder>> encoders,
                   std::function<void()> whileWaiting = nullptr);
    ParallelChunks(const ParallelChunks&) = delete;
    ParallelChunks& operator=(const ParallelChunks&) = delete;
    ~ParallelChunks();

    // A free chunk for the caller to fill; null after a failure.
    ChunkBuffers* acquire();
    // Hands the chunk of the last acquire, filled, over for encoding and
    // writing.
    void submit();
    // Bytes to write after everything handed in before.
    bool queueBytes(const std::string& bytes);
    // Writes everything handed in; false on any failure on the way.
    bool finish();

    // The reason of the first failure, one line.
    const std::string& error() const { return m_error; }
    // Input bytes the workers have encoded so far, partly encoded chunks
    // included; any thread.
    uint64_t bytesEncoded() const { return m_bytesEncoded.load(std::memory_order_relaxed); }

private:
    struct Slot {
        ChunkBuffers chunk;
        bool done = false;  // encoded (or failed), guarded by m_lock
        bool ok = false;
        std::string error;
    };
    // One thing to write: a chunk, or bytes when slot is null.
    struct Item {
        Slot* slot = nullptr;
        std::string bytes;
    };

    void work(ChunkEncoder* encoder);
    // Writes items from the front while they are ready; with waitForOne it
    // first waits for the front chunk.
    bool writeReady(bool waitForOne);
    // Whether slot is encoded, waiting for it when wait is set.
    bool waitFor(const Slot& slot, bool wait);
    bool writeSlot(Slot& slot);
    bool fail(const std::string& text);

    PackageOutput& m_output;
    std::vector<std::unique_ptr<ChunkEncoder>> m_encoders;
    std::function<void()> m_whileWaiting;
    std::atomic<uint64_t> m_bytesEncoded{0};
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<Slot*> m_free;
    Slot* m_acquired = nullptr;
    std::deque<Item> m_items;  // handed in, not yet written (main thread only)
    bool m_failed = false;
    std::string m_error;

    std::mutex m_lock;
    std::condition_variable m_workReady;
    std::condition_variable m_chunkDone;
    std::deque<Slot*> m_work;  // guarded by m_lock
    bool m_stop = false;       // guarded by m_lock
    std::vector<std::thread> m_threads;
};
