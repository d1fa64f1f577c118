/*
 * One process-wide mutex, created on first call and shared by every caller.
 */
#include "LibraryLock.h"

std::mutex& libraryObjectLock() {
    static std::mutex lock;
    return lock;
}
