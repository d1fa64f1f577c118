#pragma once
#include <cstdint>

// Threads, a lock and a condition for the few places that work on several
// processors at once (the extractor's decoding pool). Windows threads,
// slim reader/writer locks and condition variables in the Windows builds;
// POSIX threads natively. None of them allocates after construction,
// except Thread::start.
namespace qv {

// The processors this process may run on: at least 1.
unsigned processorCount();

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock();
    void unlock();

private:
    friend class Condition;
    alignas(8) unsigned char m_impl[64];
};

// Holds a mutex for a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() { m_mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

// A condition waited for under a mutex. wait may return without a
// notification: callers wait in a loop over their own state.
class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    void wait(Mutex& locked);
    void notifyAll();

private:
    alignas(8) unsigned char m_impl[64];
};

// One thread running body(argument) until it returns; join waits for it.
// A thread started must be joined before the object goes.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // False when the system makes no thread.
    bool start(void (*body)(void*), void* argument);
    void join();
    bool running() const { return m_running; }

private:
    void (*m_body)(void*) = nullptr;
    void* m_argument = nullptr;
    bool m_running = false;
    alignas(8) unsigned char m_impl[16];
#ifdef _WIN32
    static unsigned long __stdcall entry(void* self);
#else
    static void* entry(void* self);
#endif
};

}  // namespace qv
