#pragma once
#include <mutex>

// The library counts its objects (strings, buffers, file infos, ...) in one
// process-wide serial counter that is not synchronised, since the library
// itself runs on one thread. While chunk workers run, every thread holds
// this lock around calls that construct library objects.
std::mutex& libraryObjectLock();
