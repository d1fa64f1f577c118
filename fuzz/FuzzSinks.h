#pragma once
// A sink collecting the inflater's output and a source handing out a byte
// block, for the fuzz targets.
#include <cstring>
#include <vector>

#include "compress/InflateSink.h"
#include "compress/InflateSource.h"

class FuzzSink : public InflateSink {
public:
    bool writeChunk(const void* data, uint32_t length, LogBase*) override {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + length);
        return true;
    }
    bool spaceAvailable(uint32_t& n) override {
        n = bytes.size() < kLimit ? 0xFFFFFFFF : 0;  // bounds what a tiny input can expand to
        return n != 0;
    }
    bool isAborted() const override { return false; }
    static const size_t kLimit = 64u << 20;
    std::vector<unsigned char> bytes;
};

class FuzzSource : public InflateSource {
public:
    FuzzSource(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
    bool getNextChunk(void* buffer, uint32_t maxBytes, uint32_t* bytesRead, LogBase*) override {
        size_t n = std::min<size_t>(maxBytes, m_size - m_pos);
        if (n > 0) std::memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        *bytesRead = static_cast<uint32_t>(n);
        return n > 0;
    }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
