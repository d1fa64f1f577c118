#pragma once

// Root of the library's object classes: what a pointer array holds and
// deletes (ExtPtrArray::deleteAll), through this virtual destructor.
//
// Threads: the library keeps no shared mutable state in its objects. Any
// object may be used by one thread at a time, and separate objects on
// separate threads at once. The process-wide tables (CRC-32, deflate and
// inflate codes, code pages, AES), the choice of CPU kernels and the random
// source are built once on first use, safely from any thread. Set the hooks
// (qv::setAllocHook, qv::setRandomSource) before starting threads.
class QuiverObject {
public:
    QuiverObject() = default;
    QuiverObject(const QuiverObject&) = default;
    QuiverObject& operator=(const QuiverObject&) = default;
    virtual ~QuiverObject() = default;
};
