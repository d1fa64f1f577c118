#pragma once

// The library's lock. Library work runs on one thread, so entering and
// leaving do nothing; the type marks where a lock would be taken.
class QuiverCritSec {
public:
    void enterCriticalSection() {}
    void leaveCriticalSection() {}
};
