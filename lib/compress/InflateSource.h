#pragma once
#include <cstdint>

class LogBase;

// Where the inflater's streaming loop pulls compressed bytes from: the one
// operation of a data source it needs. A failed or short read means the
// source has ended.
class InflateSource {
public:
    virtual ~InflateSource() = default;
    virtual bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead,
                              LogBase* log) = 0;
};
