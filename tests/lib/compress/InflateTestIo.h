#pragma once
// A sink that collects what the inflater writes, and a memory source, for
// the inflater tests.
#include <cstring>
#include <vector>

#include "compress/InflateSink.h"
#include "compress/InflateSource.h"

class CollectingSink : public InflateSink {
public:
    bool writeChunk(const void* data, uint32_t length, LogBase*) override {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + length);
        writes++;
        if (abortAfterWrites != 0 && writes >= abortAfterWrites) aborted = true;
        return true;
    }
    bool spaceAvailable(uint32_t& n) override {
        n = space;
        return space != 0;
    }
    bool isAborted() const override { return aborted; }

    std::vector<unsigned char> bytes;
    uint32_t space = 0xFFFFFFFF;
    int writes = 0;
    int abortAfterWrites = 0;
    bool aborted = false;
};

// Delivers at most maxChunk bytes per read; a read at the end fails.
class MemorySource : public InflateSource {
public:
    MemorySource(const std::vector<unsigned char>& data, uint32_t maxChunk = 0xFFFFFFFF)
        : m_data(data), m_maxChunk(maxChunk) {}
    bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase*) override {
        size_t n = std::min<size_t>(std::min(maxBytes, m_maxChunk), m_data.size() - m_pos);
        if (n > 0) std::memcpy(buffer, m_data.data() + m_pos, n);
        m_pos += n;
        if (bytesRead != nullptr) *bytesRead = static_cast<uint32_t>(n);
        reads++;
        return n > 0;
    }
    int reads = 0;

private:
    const std::vector<unsigned char>& m_data;
    uint32_t m_maxChunk;
    size_t m_pos = 0;
};
