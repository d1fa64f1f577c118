// The deflater against zlib's raw deflate (window bits -15, memory level 8,
// default strategy) as the reference, and level 0's stored blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "AllocFailure.h"
#include "CompressCorpus.h"
#include "ZlibPeer.h"
#include "compress/Deflater.h"
#ifndef _WIN32
#include <zlib.h>
#endif

using compress_corpus::Bytes;

namespace {

// Feeds input in pieces of the given sizes (cycled) to zs and drains the
// output through a window of outWindow bytes.
Bytes deflateWith(Deflater& zs, const Bytes& in, const std::vector<size_t>& pieces,
                  size_t outWindow) {
    Bytes out;
    std::vector<unsigned char> window(outWindow);
    size_t pos = 0, pieceIndex = 0;
    for (;;) {
        if (zs.availIn == 0 && pos < in.size()) {
            size_t n = std::min(pieces[pieceIndex++ % pieces.size()], in.size() - pos);
            zs.nextIn = in.data() + pos;
            zs.availIn = static_cast<uint32_t>(n);
            pos += n;
        }
        const bool finish = pos == in.size();
        zs.nextOut = window.data();
        zs.availOut = static_cast<uint32_t>(outWindow);
        bool finished = false;
        bool ok = zs.deflate(finish, finished);
        out.insert(out.end(), window.data(), zs.nextOut);
        if (finished) break;
        if (!ok && zs.availIn == 0 && !finish) continue;
        EXPECT_TRUE(ok) << "deflate refused at input " << pos;
        if (!ok) break;
    }
    EXPECT_EQ(zs.totalIn, in.size());
    EXPECT_EQ(zs.totalOut, out.size());
    return out;
}

Bytes deflateOurs(const Bytes& in, int level, const std::vector<size_t>& pieces, size_t outWindow) {
    Deflater zs(level, false);
    zs.setLevel(level);
    return deflateWith(zs, in, pieces, outWindow);
}

#ifndef _WIN32

Bytes inflateZlib(const Bytes& in, size_t expected) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    Bytes out(expected + 1);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

struct Feed {
    const char* name;
    std::vector<size_t> pieces;
    size_t outWindow;
};

const Feed kFeeds[] = {
    {"whole input, large output", {SIZE_MAX}, 1 << 22},
    {"uneven pieces, 13-byte output", {1, 7, 4096, 33000, 2, 65536, 300}, 13},
    {"pieces of 100000, 1-byte output", {100000}, 1},
};

TEST(DeflaterMatchesZlib, EveryLevelCorpusAndFeed) {
    for (const auto& item : compress_corpus::items()) {
        for (int level = 1; level <= 9; level++) {
            const Bytes expected = zlibRawDeflate(item.data, level);
            for (const Feed& feed : kFeeds) {
                if (feed.outWindow == 1 && item.data.size() > 70000) continue;
                Bytes ours = deflateOurs(item.data, level, feed.pieces, feed.outWindow);
                ASSERT_EQ(ours, expected) << item.name << ", level " << level << ", " << feed.name;
            }
        }
    }
}

// One deflater reset between streams (as each of autopack's workers keeps
// one for every chunk it compresses) gives each stream what a new deflater
// gives, whatever came before: a longer stream, a shorter one, or one given
// up halfway when its output window filled.
TEST(DeflaterReset, EveryStreamAfterAResetMatchesZlib) {
    const Bytes text = compress_corpus::wordText(300000, 3);
    const Bytes noise = compress_corpus::randomBytes(70000, 4);
    const Bytes shortText(text.begin(), text.begin() + 5000);
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        Deflater zs(level, false);
        for (const Bytes* in : {&text, &shortText, &noise, &shortText, &text}) {
            // Given up: the output window fills before the input ends.
            Bytes small(100);
            zs.reset();
            zs.nextIn = noise.data();
            zs.availIn = static_cast<uint32_t>(noise.size());
            zs.nextOut = small.data();
            zs.availOut = static_cast<uint32_t>(small.size());
            bool finished = false;
            ASSERT_TRUE(zs.deflate(true, finished));
            ASSERT_FALSE(finished);

            zs.reset();
            EXPECT_EQ(zs.totalIn, 0u);
            EXPECT_EQ(deflateWith(zs, *in, {SIZE_MAX}, 1 << 22), zlibRawDeflate(*in, level))
                << in->size();
        }
    }
}

TEST(DeflaterLevelZero, StoredBlocksEvery32506BytesInflateBack) {
    for (size_t n : {0u, 1u, 32505u, 32506u, 32507u, 65012u, 100000u}) {
        const Bytes in = compress_corpus::wordText(n, 11);
        for (const Feed& feed : kFeeds) {
            if (feed.outWindow == 1 && n > 40000) continue;
            Bytes out = deflateOurs(in, 0, feed.pieces, feed.outWindow);
            // Walk the blocks: each is byte-aligned, 5 header bytes then data.
            size_t pos = 0, total = 0;
            bool last = false;
            std::vector<size_t> lengths;
            while (!last) {
                ASSERT_LE(pos + 5, out.size());
                last = out[pos] == 1;
                ASSERT_TRUE(out[pos] == 0 || out[pos] == 1);
                size_t len = out[pos + 1] | (out[pos + 2] << 8);
                ASSERT_EQ(len ^ 0xFFFF, size_t(out[pos + 3] | (out[pos + 4] << 8)));
                lengths.push_back(len);
                pos += 5 + len;
                total += len;
            }
            EXPECT_EQ(pos, out.size());
            EXPECT_EQ(total, n);
            for (size_t i = 0; i + 1 < lengths.size(); i++) EXPECT_EQ(lengths[i], 32506u);
            EXPECT_EQ(lengths.back(), n % 32506);
            EXPECT_EQ(inflateZlib(out, n), in) << n << " bytes, " << feed.name;
        }
    }
}
#endif

TEST(DeflaterEdges, EmptyInputGivesFinalEmptyFixedBlock) {
    for (int level = 1; level <= 9; level++)
        EXPECT_EQ(deflateOurs({}, level, {1}, 64), (Bytes{0x03, 0x00})) << level;
}

TEST(DeflaterEdges, OutOfRangeLevelBecomesSix) {
    const Bytes in = compress_corpus::wordText(50000, 5);
    Deflater zs(12, false);
    zs.setLevel(12);
    Bytes out(100000);
    zs.nextIn = in.data();
    zs.availIn = static_cast<uint32_t>(in.size());
    zs.nextOut = out.data();
    zs.availOut = static_cast<uint32_t>(out.size());
    bool finished = false;
    ASSERT_TRUE(zs.deflate(true, finished));
    ASSERT_TRUE(finished);
    out.resize(zs.totalOut);
    EXPECT_EQ(out, deflateOurs(in, 6, {SIZE_MAX}, 1 << 20));
}

TEST(DeflaterRefusals, NoOutputWindowOrInputAfterFinish) {
    const Bytes in = {'a', 'b', 'c'};
    unsigned char out[64];
    bool finished = false;
    Deflater zs(6, false);
    zs.nextIn = in.data();
    zs.availIn = 3;
    EXPECT_FALSE(zs.deflate(false, finished));  // no output window
    zs.nextOut = out;
    zs.availOut = 0;
    EXPECT_FALSE(zs.deflate(false, finished));  // empty output window
    zs.availOut = sizeof out;
    EXPECT_TRUE(zs.deflate(false, finished));
    EXPECT_FALSE(finished);
    EXPECT_FALSE(zs.deflate(false, finished));  // nothing new, no flush
    EXPECT_TRUE(zs.deflate(true, finished));
    EXPECT_TRUE(finished);
    EXPECT_EQ(zs.status, Deflater::kFinished);
    zs.nextIn = in.data();
    zs.availIn = 3;
    EXPECT_FALSE(zs.deflate(false, finished));  // finished stream takes no input
    EXPECT_FALSE(zs.deflate(true, finished));
}

TEST(DeflaterAllocation, EngineBufferMissingRefusesEveryCall) {
    for (int allowed = 0; allowed < 5; allowed++) {
        AllocFailure failing(allowed);
        Deflater zs(6, false);
        EXPECT_EQ(zs.engine, nullptr) << allowed;
        unsigned char out[16];
        zs.nextOut = out;
        zs.availOut = sizeof out;
        bool finished = true;
        EXPECT_FALSE(zs.deflate(true, finished));
        EXPECT_FALSE(finished);
    }
}

TEST(DeflaterAdler, ComputesAdlerOfConsumedInput) {
    const Bytes in = compress_corpus::wordText(70000, 9);
    Deflater zs(6, true);
    Bytes out(80000);
    zs.nextIn = in.data();
    zs.availIn = static_cast<uint32_t>(in.size());
    zs.nextOut = out.data();
    zs.availOut = static_cast<uint32_t>(out.size());
    bool finished = false;
    ASSERT_TRUE(zs.deflate(true, finished));
#ifndef _WIN32
    EXPECT_EQ(zs.adler, adler32(1, in.data(), static_cast<uInt>(in.size())));
#endif
    // "Wikipedia" -> 0x11E60398 (RFC 1950's example value).
    Deflater w(1, true);
    const char* text = "Wikipedia";
    w.nextIn = reinterpret_cast<const unsigned char*>(text);
    w.availIn = 9;
    w.nextOut = out.data();
    w.availOut = 100;
    ASSERT_TRUE(w.deflate(true, finished));
    EXPECT_EQ(w.adler, 0x11E60398u);
}

}  // namespace
