/*
 * Spreads tag checks over worker threads while one caller keeps reading. The caller takes a buffer
 * with nextBuffer, fills it and passes it to check, which queues its number. A thread pops it,
 * verifies outside the lock, then puts the number back on the free stack and lowers the unchecked
 * count. All shared state sits under m_lock, and every change wakes m_changed so each waiter
 * re-tests its condition. One failure sets m_failed: nextBuffer then returns null and queued
 * pieces go back unchecked.
 */
#include "payload/TagCheckPool.h"

#include <new>

#include "base/Memory.h"
#include "payload/PayloadFormat.h"

struct TagCheckPool::Checker {
    TagCheckPool* pool = nullptr;
    PayloadSeal seal;
    qv::Thread thread;
};

// Threads are stopped and joined before the buffers they read are freed.
TagCheckPool::~TagCheckPool() {
    stop();
    for (unsigned i = 0; i < m_pieceCount; ++i) qv::freeBytes(m_pieces[i].data);
    delete[] m_checkers;
    delete[] m_pieces;
    delete[] m_free;
}

void TagCheckPool::stop() {
    {
        qv::MutexLock hold(m_lock);
        m_stopping = true;
        m_changed.notifyAll();
    }
    for (unsigned i = 0; i < m_checkerCount; ++i) m_checkers[i].thread.join();
}

bool TagCheckPool::start(const PayloadSeal& seal, unsigned threads) {
    if (m_checkers || threads == 0) return false;
    // Every thread busy, one piece waiting and one being read.
    const unsigned pieces = threads + 2;
    m_checkers = new (std::nothrow) Checker[threads];
    m_pieces = new (std::nothrow) Piece[pieces];
    m_free = new (std::nothrow) unsigned[pieces];
    // An early false leaves whatever was allocated to the destructor.
    if (!m_checkers || !m_pieces || !m_free || !m_waiting.reserve(pieces)) return false;
    m_checkerCount = threads;
    m_pieceCount = pieces;
    for (unsigned i = 0; i < pieces; ++i) {
        m_pieces[i].data =
            static_cast<uint8_t*>(qv::allocBytes(payload::kChunkLimit + payload::kChunkSpare));
        if (!m_pieces[i].data) return false;
        m_free[m_freeCount++] = i;
    }
    for (unsigned i = 0; i < threads; ++i) {
        m_checkers[i].pool = this;
        if (!m_checkers[i].seal.copyKeysFrom(seal)) return false;
    }
    for (unsigned i = 0; i < threads; ++i)
        if (!m_checkers[i].thread.start(checkerMain, &m_checkers[i])) {
            stop();
            return false;
        }
    return true;
}

void TagCheckPool::checkerMain(void* checker) {
    Checker* c = static_cast<Checker*>(checker);
    c->pool->work(*c);
}

void TagCheckPool::work(Checker& checker) {
    m_lock.lock();
    for (;;) {
        while (!m_stopping && m_waiting.empty()) m_changed.wait(m_lock);
        if (m_stopping) break;
        const unsigned number = m_waiting.pop();
        // The failure flag is read under the lock, before the unlocked verify.
        const bool skip = m_failed;
        m_lock.unlock();
        const Piece& piece = m_pieces[number];
        // After a failure the pieces left are given back unchecked.
        bool matches = true;
        if (!skip) {
            // The guard keeps the subtraction from wrapping: a piece of kTagBytes + 100 bytes
            // gives n = 100 with its tag at data + 100, while a shorter piece gives 0 and fails on
            // its length.
            const uint32_t n =
                piece.length >= payloadseal::kTagBytes ? piece.length - payloadseal::kTagBytes : 0;
            matches =
                piece.length >= payloadseal::kTagBytes &&
                piece.id.chunk <= payloadseal::kMaxChunkIndex &&
                checker.seal.verify(piece.id, &piece.associated, 1, piece.data, n, piece.data + n);
        }
        m_lock.lock();
        if (!matches) m_failed = true;
        m_free[m_freeCount++] = number;
        // The count drops only after the buffer is back, so allMatch wakes only once every piece
        // has been returned.
        --m_unchecked;
        m_changed.notifyAll();
    }
    m_lock.unlock();
}

uint8_t* TagCheckPool::nextBuffer() {
    qv::MutexLock hold(m_lock);
    while (!m_failed && m_freeCount == 0) m_changed.wait(m_lock);
    if (m_failed) return nullptr;
    // Only one buffer is lent at a time; check relies on m_lent still naming it.
    m_lent = m_free[--m_freeCount];
    return m_pieces[m_lent].data;
}

void TagCheckPool::check(const payloadseal::PieceId& id, bool stored, uint32_t length) {
    // The fields are set outside the lock, since no thread can see this piece until the push
    // below.
    Piece& piece = m_pieces[m_lent];
    piece.id = id;
    piece.associated = stored ? 1 : 0;
    piece.length = length;
    qv::MutexLock hold(m_lock);
    m_waiting.push(m_lent);
    ++m_unchecked;
    m_changed.notifyAll();
}

bool TagCheckPool::allMatch() {
    qv::MutexLock hold(m_lock);
    while (m_unchecked > 0) m_changed.wait(m_lock);
    return !m_failed;
}
