#pragma once
#include <atomic>

// A lock for sections of a few instructions (no call that may block inside):
// one atomic flag, waited for by spinning. It needs no system object and
// nothing of the C++ library's threads, which would bring a threads library
// and exception support into the self-extracting programs. Use it with
// std::lock_guard.
class SpinLock {
public:
    void lock() {
        while (m_taken.exchange(true, std::memory_order_acquire))
            while (m_taken.load(std::memory_order_relaxed)) {
            }
    }
    void unlock() { m_taken.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_taken{false};
};
