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

// Records every call, for comparing two decodes call by call. With
// spanBytes set it offers spans of at most that size, each in a new block
// holding only the last 32,768 bytes taken before it, and none reaching
// past spanLimit bytes of output (0: no limit). refuseAt: the space
// question (from 1) it refuses; 0 none.
class RecordingFuzzSink : public FuzzSink {
public:
    RecordingFuzzSink(uint32_t spanBytes, size_t spanLimit, int refuseAt)
        : m_spanBytes(spanBytes), m_spanLimit(spanLimit), m_refuseAt(refuseAt) {}
    bool writeChunk(const void* data, uint32_t length, LogBase* log) override {
        calls.push_back(length);
        return FuzzSink::writeChunk(data, length, log);
    }
    bool spaceAvailable(uint32_t& n) override {
        calls.push_back(0);
        return FuzzSink::spaceAvailable(n) && ++m_questions != m_refuseAt;
    }
    unsigned char* outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted) override {
        granted = 0;
        if (m_spanBytes == 0) return nullptr;
        uint32_t size = wanted < m_spanBytes ? wanted : m_spanBytes;
        if (size < minBytes) size = minBytes;
        if (m_spanLimit != 0 && bytes.size() + size > m_spanLimit) return nullptr;
        const size_t history = bytes.size() < 32768 ? bytes.size() : 32768;
        m_block.assign(history + size, 0);
        if (history != 0)
            std::memcpy(m_block.data(), bytes.data() + bytes.size() - history, history);
        m_span = m_block.data() + history;
        granted = size;
        return m_span;
    }
    bool commitSpan(uint32_t length, LogBase* log) override {
        calls.push_back(length);
        FuzzSink::writeChunk(m_span, length, log);
        m_span += length;
        return true;
    }
    std::vector<uint32_t> calls;  // 0 for a space question, else a write's length

private:
    uint32_t m_spanBytes;
    size_t m_spanLimit;
    int m_refuseAt;
    int m_questions = 0;
    std::vector<unsigned char> m_block;
    unsigned char* m_span = nullptr;
};
