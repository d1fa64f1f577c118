#include "platform/Threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

namespace qv {

unsigned processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

static_assert(sizeof(pthread_mutex_t) <= 64 && sizeof(pthread_cond_t) <= 64, "lock storage");
static_assert(sizeof(pthread_t) <= 16, "thread storage");

static pthread_mutex_t* mutexOf(unsigned char* impl) {
    return reinterpret_cast<pthread_mutex_t*>(impl);
}
static pthread_cond_t* condOf(unsigned char* impl) {
    return reinterpret_cast<pthread_cond_t*>(impl);
}

Mutex::Mutex() { pthread_mutex_init(new (m_impl) pthread_mutex_t, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(mutexOf(m_impl)); }
void Mutex::lock() { pthread_mutex_lock(mutexOf(m_impl)); }
void Mutex::unlock() { pthread_mutex_unlock(mutexOf(m_impl)); }

Condition::Condition() { pthread_cond_init(new (m_impl) pthread_cond_t, nullptr); }
Condition::~Condition() { pthread_cond_destroy(condOf(m_impl)); }
void Condition::wait(Mutex& locked) { pthread_cond_wait(condOf(m_impl), mutexOf(locked.m_impl)); }
void Condition::notifyAll() { pthread_cond_broadcast(condOf(m_impl)); }

void* Thread::entry(void* self) {
    Thread* thread = static_cast<Thread*>(self);
    thread->m_body(thread->m_argument);
    return nullptr;
}

bool Thread::start(void (*body)(void*), void* argument) {
    if (m_running) return false;
    m_body = body;
    m_argument = argument;
    pthread_t* handle = new (m_impl) pthread_t;
    if (pthread_create(handle, nullptr, entry, this) != 0) return false;
    m_running = true;
    return true;
}

void Thread::join() {
    if (!m_running) return;
    pthread_join(*reinterpret_cast<pthread_t*>(m_impl), nullptr);
    m_running = false;
}

Thread::~Thread() { join(); }

}  // namespace qv
