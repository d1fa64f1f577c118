/*
 * Implements the thread primitives over Windows: Mutex and Condition build an SRW lock and a
 * condition variable inside their byte storage, and Thread keeps the thread's handle there until
 * join closes it.
 */
#include "platform/Threads.h"

#include <new>

#include "platform/WinApi.h"

namespace qv {

unsigned processorCount() {
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    // A count of 0 means it could not be read, and is reported as 1.
    return count > 0 ? count : 1;
}

static_assert(sizeof(SRWLOCK) <= 64 && sizeof(CONDITION_VARIABLE) <= 64, "lock storage");
static_assert(sizeof(HANDLE) <= 16, "thread storage");

static SRWLOCK* srw(unsigned char* impl) { return reinterpret_cast<SRWLOCK*>(impl); }

Mutex::Mutex() { InitializeSRWLock(new (m_impl) SRWLOCK); }
// An SRW lock needs no release, so the destructor does nothing.
Mutex::~Mutex() = default;
void Mutex::lock() { AcquireSRWLockExclusive(srw(m_impl)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(srw(m_impl)); }

static CONDITION_VARIABLE* cv(unsigned char* impl) {
    return reinterpret_cast<CONDITION_VARIABLE*>(impl);
}

Condition::Condition() { InitializeConditionVariable(new (m_impl) CONDITION_VARIABLE); }
Condition::~Condition() = default;
void Condition::wait(Mutex& locked) {
    // Flags 0 wait in exclusive mode, matching Mutex::lock; the caller must hold locked.
    SleepConditionVariableSRW(cv(m_impl), srw(locked.m_impl), INFINITE, 0);
}
void Condition::notifyAll() { WakeAllConditionVariable(cv(m_impl)); }

unsigned long __stdcall Thread::entry(void* self) {
    Thread* thread = static_cast<Thread*>(self);
    thread->m_body(thread->m_argument);
    return 0;
}

bool Thread::start(void (*body)(void*), void* argument) {
    if (m_running) return false;
    m_body = body;
    m_argument = argument;
    // body and argument are stored first because entry reads them through this, so the object must
    // stay in place until join.
    HANDLE handle = CreateThread(nullptr, 0, entry, this, 0, nullptr);
    if (handle == nullptr) return false;
    *reinterpret_cast<HANDLE*>(m_impl) = handle;
    m_running = true;
    return true;
}

void Thread::join() {
    if (!m_running) return;
    HANDLE handle = *reinterpret_cast<HANDLE*>(m_impl);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    m_running = false;
}

// Destroying a running Thread blocks until its body returns.
Thread::~Thread() { join(); }

}  // namespace qv
