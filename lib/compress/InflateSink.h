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

    // Optional: memory to decode the next bytes into in place. A span of
    // at least minBytes (about wanted, or more), lying directly after the
    // bytes this sink has taken so far, of which at least the last 32,768
    // stay readable before it; or null. A later call may move the span and
    // what lies before it.
    virtual unsigned char* outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted) {
        (void)minBytes;
        (void)wanted;
        granted = 0;
        return nullptr;
    }
    // The span's first length bytes are the next output: taken as
    // writeChunk would take them (after the same space question).
    virtual bool commitSpan(uint32_t length, LogBase* log) {
        (void)length;
        (void)log;
        return false;
    }
};
