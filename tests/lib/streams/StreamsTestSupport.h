#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "ZlibPeer.h"
#include "log/LogBase.h"
#include "platform/FileOpen.h"
#include "platform/QuiverHandle.h"
#include "streams/DataSink.h"
#include "streams/ProgressMonitor.h"

#ifndef _WIN32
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

// Text-like runs with random stretches: exercises a compressor's matches
// and literals.
inline std::vector<uint8_t> mixedInput(size_t n) {
    std::vector<uint8_t> v = randomBytes(n, 11);
    const char* words[] = {"stream ", "pipeline ", "sink ", "deflate ", "\n"};
    size_t i = 0;
    unsigned k = 0;
    while (i < n) {
        if ((k / 7) % 3 != 2) {
            for (const char* w = words[k % 5]; *w && i < n; ++w) v[i++] = static_cast<uint8_t>(*w);
        } else {
            i += 40;
        }
        ++k;
    }
    return v;
}

// Opens the file at p for reading; a fatal failure of the test when it
// cannot.
inline void openRead(const std::filesystem::path& p, QuiverHandle& handle) {
    XString path;
    setPath(path, p);
    int kind = 0;
    ASSERT_TRUE(openForRead(path, handle, kind, nullptr));
}

#ifndef _WIN32
using ::zlibRawDeflate;

inline uint32_t zlibCrc(const std::vector<uint8_t>& data) {
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}
#endif

}  // namespace streams_test
