// The whole-buffer path of inflateWhole against the window loop: on every
// input, valid or damaged, both kernels of the whole-buffer path give the
// window loop's bytes in the window loop's sink calls, with its fault,
// result code and progress marker, whatever memory the sink offers. Valid
// streams decode to the bytes zlib gives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "AllocFailure.h"
#include "CompressCorpus.h"
#include "DeflateBitWriter.h"
#include "OurDeflate.h"
#include "ZlibPeer.h"
#include "compress/InflateSink.h"
#include "compress/Inflater.h"

using compress_corpus::Bytes;

namespace {

// How a test sink offers memory: none (the inflater's scratch buffer),
// spans of at most spanBytes that move at every request, and no span
// reaching past spanLimit bytes of output (0: no limit).
struct SinkSetup {
    const char* name;
    uint32_t spanBytes;
    uint64_t spanLimit;
};

const SinkSetup kNoSpans = {"no spans", 0, 0};
const SinkSetup kSinkSetups[] = {
    kNoSpans,
    {"one large span", 1u << 30, 0},
    {"small moving spans", 100000, 0},
    {"spans up to 150000 bytes", 100000, 150000},
};

// Records every call the inflater makes, so that two runs can be compared
// call by call. A span holds a copy of the last 32,768 bytes taken before
// it and nothing earlier, so reading further back is caught by the
// address sanitizer.
class RecordingSink : public InflateSink {
public:
    RecordingSink(const SinkSetup& setup, int refuseAt) : m_setup(setup), m_refuseAt(refuseAt) {}

    bool writeChunk(const void* data, uint32_t length, LogBase*) override {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + length);
        calls += "W" + std::to_string(length) + " ";
        return true;
    }
    bool spaceAvailable(uint32_t& n) override {
        calls += "S ";
        n = 0xFFFFFFFF;
        return ++m_questions != m_refuseAt;
    }
    bool isAborted() const override { return false; }
    unsigned char* outputSpan(uint32_t minBytes, uint32_t wanted, uint32_t& granted) override {
        granted = 0;
        if (m_setup.spanBytes == 0) return nullptr;
        uint32_t size = wanted < m_setup.spanBytes ? wanted : m_setup.spanBytes;
        if (size < minBytes) size = minBytes;
        if (m_setup.spanLimit != 0 && bytes.size() + size > m_setup.spanLimit) return nullptr;
        const size_t history = bytes.size() < 32768 ? bytes.size() : 32768;
        m_block.reset(new unsigned char[history + size]);
        if (history != 0)
            std::memcpy(m_block.get(), bytes.data() + bytes.size() - history, history);
        m_span = m_block.get() + history;
        granted = size;
        return m_span;
    }
    bool commitSpan(uint32_t length, LogBase*) override {
        bytes.insert(bytes.end(), m_span, m_span + length);
        m_span += length;
        calls += "W" + std::to_string(length) + " ";
        spanCommits++;
        return true;
    }

    Bytes bytes;
    std::string calls;
    int spanCommits = 0;

private:
    SinkSetup m_setup;
    int m_refuseAt;
    int m_questions = 0;
    std::unique_ptr<unsigned char[]> m_block;
    unsigned char* m_span = nullptr;
};

struct Outcome {
    Bytes bytes;
    std::string calls;
    InflateFault fault;
    int code;
    int marker;
    int spanCommits;
};

const char* pathName(InflatePath path) {
    return path == InflatePath::Fast           ? "fast"
           : path == InflatePath::FastPortable ? "portable"
                                               : "window";
}

Outcome decode(const Bytes& stream, InflatePath path, const SinkSetup& setup, int refuseAt = 0) {
    Bytes padded = stream;
    padded.resize(stream.size() + 4, 0);
    RecordingSink sink(setup, refuseAt);
    std::unique_ptr<Inflater> inf(new Inflater);
    inf->setSink(&sink);
    inf->setPath(path);
    inf->inflateWhole(padded.data(), static_cast<uint32_t>(stream.size()), nullptr, false);
    return {sink.bytes,      sink.calls, inf->fault(), inf->resultCode(), inf->progressMarker(),
            sink.spanCommits};
}

// Every path and sink against the window loop; gives the window loop's run.
Outcome expectSameOnEveryPath(const Bytes& stream, const std::string& what, int refuseAt = 0) {
    const Outcome want = decode(stream, InflatePath::Window, kNoSpans, refuseAt);
    for (InflatePath path : {InflatePath::Fast, InflatePath::FastPortable}) {
        for (const SinkSetup& setup : kSinkSetups) {
            const Outcome got = decode(stream, path, setup, refuseAt);
            const std::string where = what + ", " + pathName(path) + ", " + setup.name;
            EXPECT_EQ(got.fault, want.fault) << where;
            EXPECT_EQ(got.code, want.code) << where;
            EXPECT_EQ(got.marker, want.marker) << where;
            EXPECT_EQ(got.calls, want.calls) << where;
            EXPECT_TRUE(got.bytes == want.bytes) << where;
        }
    }
    return want;
}

// Inputs of every kind and size, small enough to run on every path.
std::vector<compress_corpus::Item> inputs() {
    std::vector<compress_corpus::Item> c;
    for (auto& item : compress_corpus::items())
        if (item.data.size() <= 450000) c.push_back(item);
    return c;
}

TEST(InflateWholeBuffer, OurDeflaterAtEveryLevel) {
    for (const auto& item : inputs())
        for (int level = 0; level <= 9; level++) {
            const std::string what = item.name + " level " + std::to_string(level);
            const Outcome run = expectSameOnEveryPath(deflateOurs(item.data, level), what);
            EXPECT_EQ(run.fault, InflateFault::None) << what;
            EXPECT_TRUE(run.bytes == item.data) << what;
        }
}

// Output beyond the scratch buffer (which slides) and beyond any one span.
TEST(InflateWholeBuffer, LongOutputSlidesAndMovesItsMemory) {
    Bytes data = compress_corpus::wordText(2500000, 9);
    const Bytes noise = compress_corpus::randomBytes(300000, 5);
    data.insert(data.begin() + 1000000, noise.begin(), noise.end());
    const Bytes stream = deflateOurs(data, 6);
    const Outcome run = expectSameOnEveryPath(stream, "2.8 MB");
    EXPECT_EQ(run.fault, InflateFault::None);
    EXPECT_TRUE(run.bytes == data);
    // The windows went out of the sink's own memory, not through a copy.
    const Outcome inPlace = decode(stream, InflatePath::Fast, kSinkSetups[2]);
    EXPECT_EQ(inPlace.spanCommits, static_cast<int>(data.size() / 32768 + 1));
}

// Without memory for a scratch buffer the window loop decodes alone.
TEST(InflateWholeBuffer, NoScratchMemoryLeavesTheWindowLoop) {
    const Bytes data = compress_corpus::wordText(300000, 4);
    const Bytes stream = deflateOurs(data, 6);
    const Outcome want = decode(stream, InflatePath::Window, kNoSpans);
    AllocFailure noLargeBlocks(0, 65536);
    const Outcome got = decode(stream, InflatePath::Fast, kNoSpans);
    EXPECT_EQ(got.fault, InflateFault::None);
    EXPECT_EQ(got.calls, want.calls);
    EXPECT_TRUE(got.bytes == data);
}

// A refused window stops the window loop in the step that filled it; the
// whole-buffer path, which passes windows on later, must stop the same.
TEST(InflateWholeBuffer, RefusedWindowsStopAtTheSameStep) {
    Bytes data = compress_corpus::wordText(150000, 8);
    const Bytes noise = compress_corpus::randomBytes(70000, 8);
    data.insert(data.begin() + 40000, noise.begin(), noise.end());
    for (int level : {0, 1, 6}) {
        const Bytes stream = deflateOurs(data, level);
        // Six whole windows, then the rest.
        for (int refuseAt = 1; refuseAt <= 7; refuseAt++) {
            const std::string what =
                "level " + std::to_string(level) + ", question " + std::to_string(refuseAt);
            const Outcome run = expectSameOnEveryPath(stream, what, refuseAt);
            EXPECT_EQ(run.fault, InflateFault::SinkRefused) << what;
        }
    }
}

// Streams that end early, carry an invalid code, reach too far back or
// have a bad stored length, each after some whole windows of output.
TEST(InflateWholeBuffer, CraftedDamageFailsTheSameWay) {
    BitWriter prefix;
    prefix.bits(0, 1).bits(1, 2);  // a fixed-code block, not the last
    const Bytes text = compress_corpus::wordText(40000, 3);
    for (unsigned char c : text) prefix.literal(c);
    prefix.litLen(256);
    struct Case {
        const char* name;
        BitWriter stream;
        InflateFault fault;
    };
    const Case cases[] = {
        {"invalid literal/length symbol",
         BitWriter(prefix).bits(1, 1).bits(1, 2).literal('x').litLen(286),
         InflateFault::InvalidCode},
        {"invalid distance symbol", BitWriter(prefix).bits(1, 1).bits(1, 2).litLen(260).dist(31),
         InflateFault::InvalidCode},
        {"distance before the output",
         BitWriter().bits(1, 1).bits(1, 2).literal('a').literal('b').match(3, 3),
         InflateFault::DistanceTooFar},
        {"stored NLEN not the complement",
         BitWriter(prefix).bits(1, 1).bits(0, 2).align().bits(5, 16).bits(5, 16),
         InflateFault::BadStoredLength},
        {"block type 3", BitWriter(prefix).bits(1, 1).bits(3, 2), InflateFault::BadBlockType},
        {"stored block cut short",
         BitWriter(prefix).bits(1, 1).bits(0, 2).align().bits(500, 16).bits(~500u, 16).bits(7, 24),
         InflateFault::InputEnded},
        {"last block without its end",
         BitWriter(prefix).bits(1, 1).bits(1, 2).match(258, 32768).match(258, 1),
         InflateFault::InputEnded},
    };
    for (const Case& c : cases) {
        const Outcome run = expectSameOnEveryPath(c.stream.bytes(), c.name);
        EXPECT_EQ(run.fault, c.fault) << c.name;
    }
}

#ifndef _WIN32

TEST(InflateWholeBuffer, ZlibStreamsAtEveryLevelAndStrategy) {
    for (const auto& item : inputs()) {
        for (int level = 0; level <= 9; level++)
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
                if (strategy != Z_DEFAULT_STRATEGY && level != 6) continue;
                const std::string what = item.name + " level " + std::to_string(level) +
                                         " strategy " + std::to_string(strategy);
                const Outcome run =
                    expectSameOnEveryPath(zlibRawDeflate(item.data, level, strategy), what);
                EXPECT_EQ(run.fault, InflateFault::None) << what;
                EXPECT_TRUE(run.bytes == item.data) << what;
            }
    }
}

// Hand-made fixed-code streams whose expected bytes come from zlib.
void expectZlibsBytes(const Bytes& stream, size_t size, const std::string& what) {
    const Bytes want = zlibRawInflate(stream, size);
    ASSERT_EQ(want.size(), size) << what << ": zlib does not end the stream there";
    const Outcome run = expectSameOnEveryPath(stream, what);
    EXPECT_EQ(run.fault, InflateFault::None) << what;
    EXPECT_TRUE(run.bytes == want) << what;
}

// Matches reaching exactly 32,768 bytes back, from every position around
// the window edges, beside ones of 32,767 and 1.
TEST(InflateWholeBuffer, DistancesAtTheWindowEdge) {
    const Bytes seed = compress_corpus::randomBytes(32768, 11);
    BitWriter w;
    w.bits(1, 1).bits(1, 2);
    for (unsigned char c : seed) w.literal(c);
    size_t size = seed.size();
    for (unsigned length : {258u, 3u, 257u, 100u, 4u, 258u, 258u, 31u}) {
        w.match(length, 32768).match(length, 32767).literal('z').match(3, 1);
        size += 2 * length + 4;
    }
    for (int i = 0; i < 300; i++) {
        w.match(258, 32768);
        size += 258;
    }
    w.litLen(256);
    expectZlibsBytes(w.bytes(), size, "distance 32768");
}

// Overlapping matches: distances 1 to 70 (up to 64 bytes are copied at
// once, each word reading what the ones before it wrote) with short and
// long lengths.
TEST(InflateWholeBuffer, OverlappingMatchesRepeatTheirPattern) {
    for (unsigned distance = 1; distance <= 70; distance++) {
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        for (unsigned i = 0; i < distance; i++) w.literal('a' + i);
        size_t size = distance;
        for (unsigned length : {3u,  4u,  5u,  7u,  8u,  9u,  15u,  16u,  17u,  31u,
                                32u, 33u, 48u, 63u, 64u, 65u, 100u, 257u, 258u, 258u}) {
            w.match(length, distance).literal('#');
            size += length + 1;
        }
        w.litLen(256);
        expectZlibsBytes(w.bytes(), size, "distance " + std::to_string(distance));
    }
}

// Stored, fixed-code and dynamic blocks in one stream, about 46,000 bytes
// of output: cut at every length, and with every byte damaged.
Bytes mixedStream() {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(200000);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const Bytes parts[] = {compress_corpus::wordText(12000, 6),
                           compress_corpus::randomBytes(3000, 6), Bytes(28000, 'b'),
                           compress_corpus::wordText(3000, 7)};
    const int levels[] = {6, 0, 6, 6};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_DEFAULT_STRATEGY, Z_FIXED, Z_DEFAULT_STRATEGY};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(deflateParams(&z, levels[i], strategies[i]), Z_OK);
        z.next_in = const_cast<Bytef*>(parts[i].data());
        z.avail_in = static_cast<uInt>(parts[i].size());
        EXPECT_EQ(deflate(&z, i == 3 ? Z_FINISH : Z_BLOCK), i == 3 ? Z_STREAM_END : Z_OK);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(InflateWholeBuffer, CutAtEveryLengthFailsTheSameWay) {
    const Bytes stream = mixedStream();
    const Outcome whole = expectSameOnEveryPath(stream, "whole");
    ASSERT_EQ(whole.fault, InflateFault::None);
    ASSERT_GT(whole.bytes.size(), 40000u);
    size_t windows = 0;
    for (size_t n = 0; n < stream.size(); n++) {
        const Outcome run =
            expectSameOnEveryPath(Bytes(stream.begin(), stream.begin() + static_cast<long>(n)),
                                  "cut at " + std::to_string(n));
        // Only whole windows come out of a damaged stream.
        if (n > 0) {
            EXPECT_NE(run.fault, InflateFault::None) << n;
        }
        EXPECT_EQ(run.bytes.size() % 32768, 0u) << n;
        windows += run.bytes.size() / 32768;
    }
    EXPECT_GT(windows, 0u);
}

TEST(InflateWholeBuffer, EveryDamagedByteFailsOrDecodesTheSameWay) {
    const Bytes stream = mixedStream();
    const unsigned char flips[] = {0x01, 0x10, 0xFF, 0x80, 0x24};
    for (size_t i = 0; i < stream.size(); i++) {
        Bytes damaged = stream;
        damaged[i] ^= flips[i % 5];
        expectSameOnEveryPath(damaged,
                              "byte " + std::to_string(i) + " ^ " + std::to_string(flips[i % 5]));
    }
}

#endif

}  // namespace
