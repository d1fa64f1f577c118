// The guards of function-local statics (the C++ ABI's __cxa_guard_*),
// kept thread-safe with the system's interlocked operations. The C++
// run-time's own go through its thread library and bring its exception
// support with them: a fifth of the program's size, for a program built
// without exceptions.
//
// A guard is 64 bits: its first byte, which the compiler's inline check
// reads, says the static is made; the 32 bits at offset 4 are the lock held
// while one thread makes it.
#include <windows.h>

#include <cstdint>

namespace {

volatile char* madeFlag(uint64_t* guard) { return reinterpret_cast<volatile char*>(guard); }
volatile LONG* lockOf(uint64_t* guard) {
    return reinterpret_cast<volatile LONG*>(reinterpret_cast<char*>(guard) + 4);
}

}  // namespace

extern "C" int __cxa_guard_acquire(uint64_t* guard) {
    for (;;) {
        if (*madeFlag(guard)) return 0;
        if (InterlockedCompareExchange(lockOf(guard), 1, 0) == 0) {
            if (!*madeFlag(guard)) return 1;  // this thread makes it
            InterlockedExchange(lockOf(guard), 0);
            return 0;
        }
        Sleep(0);  // another thread is making it
    }
}

extern "C" void __cxa_guard_release(uint64_t* guard) {
    *madeFlag(guard) = 1;
    InterlockedExchange(lockOf(guard), 0);
}

extern "C" void __cxa_guard_abort(uint64_t* guard) { InterlockedExchange(lockOf(guard), 0); }
