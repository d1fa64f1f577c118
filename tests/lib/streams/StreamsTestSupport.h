#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "log/LogBase.h"
#include "streams/DataSink.h"
#include "streams/ProgressMonitor.h"
#include "ZlibPeer.h"

#ifndef _WIN32
#include <gtest/gtest.h>
#include <zlib.h>
#endif

namespace streams_test {

// Keeps every error and information text, in order.
class RecordingLog : public LogBase {
public:
    bool logError(const char* text) override {
        errors.push_back(text);
        return true;
    }
    bool logInfo(const char* text) override {
        infos.push_back(text);
        return true;
    }
    bool logData(const char* key, const char* value) override {
        data.push_back(std::string(key) + "=" + value);
        return true;
    }
    bool hasError(const std::string& text) const { return contains(errors, text); }
    bool hasInfo(const std::string& text) const { return contains(infos, text); }
    bool hasData(const std::string& item) const { return contains(data, item); }

    std::vector<std::string> errors, infos, data;

private:
    static bool contains(const std::vector<std::string>& v, const std::string& s) {
        for (const auto& e : v)
            if (e == s) return true;
        return false;
    }
};

// Records the percentages it is told and asks to abort once a chosen
// percentage (or heartbeat) is reached.
class RecordingCallback : public ProgressCallback {
public:
    void percentDone(uint32_t percent, bool& abort) override {
        percents.push_back(percent);
        abort = abortAtPercent != 0 && percent >= abortAtPercent;
    }
    void heartbeat(bool& abort) override {
        ++heartbeats;
        abort = abortOnHeartbeat;
    }
    std::vector<uint32_t> percents;
    int heartbeats = 0;
    uint32_t abortAtPercent = 0;
    bool abortOnHeartbeat = false;
};

// A slow consumer: offers a fixed number of bytes per call, fails the
// test's check when given more, and keeps what it receives.
class CappedSink : public DataSink {
public:
    explicit CappedSink(uint32_t space) : m_space(space) {}
    bool writeChunk(const void* data, uint32_t length, LogBase*) override {
        if (length > m_space) overOffered = true;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        received.insert(received.end(), p, p + length);
        ++writes;
        m_totalWritten += length;
        return !refuse;
    }
    bool spaceAvailable(uint32_t& bytes) override {
        bytes = m_space;
        return m_space > 0;
    }
    std::vector<uint8_t> received;
    bool overOffered = false;
    bool refuse = false;
    int writes = 0;

private:
    uint32_t m_space;
};

inline std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

#ifndef _WIN32
using ::zlibRawDeflate;

inline uint32_t zlibCrc(const std::vector<uint8_t>& data) {
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}
#endif

}  // namespace streams_test
