#pragma once

// Root of the library's object classes: what a pointer array holds and
// deletes (ExtPtrArray::deleteAll), through this virtual destructor.
//
// Threads: an object may be used by one thread at a time, and separate
// objects on separate threads at once (the XML facade objects of one
// document count as one: see ClsXml). The process-wide tables (CRC-32,
// deflate and inflate codes, code pages, AES), the choice of CPU kernels
// and the random source are built once on first use, safely from any
// thread, and the random source hands out numbers under a lock. What is set
// once from outside (the hooks qv::setAllocHook, qv::setRandomSource and
// qv::useWindowsVersion, and the program's path that the POSIX stand-in
// remembers) is set before threads start.
class QuiverObject {
public:
    QuiverObject() = default;
    QuiverObject(const QuiverObject&) = default;
    QuiverObject& operator=(const QuiverObject&) = default;
    virtual ~QuiverObject() = default;
};
