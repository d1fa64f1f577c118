#pragma once
#include <cstdint>

class LogBase;

// Where the inflater pushes decoded bytes. It asks for the free space
// first and never offers more than that; after each window it passes on it
// asks whether the application wants to stop. The pipeline's data sinks
// provide exactly these operations.
class InflateSink {
public:
    virtual ~InflateSink() = default;
    virtual bool writeChunk(const void* data, uint32_t length, LogBase* log) = 0;
    virtual bool spaceAvailable(uint32_t& bytes) = 0;
    virtual bool isAborted() const = 0;
};
