/*
 * Tests QuiverBzip2::decompressBlock on blocks built with libbzip2: an 8-byte header of four magic
 * bytes and a little-endian declared size, then the compressed stream. decode runs a block into an
 * output buffer that already holds stale bytes, so every result also shows the output is replaced,
 * not appended to. Good blocks must decode exactly, even when the content runs up to 20 bytes past
 * the declared size. Every malformed block must fail and leave the output empty.
 */
#include "text/QuiverBzip2.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/DataBuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A block as the library stores it: magic, declared size, then a bzip2
// stream made by libbzip2's own compressor.
Bytes makeBlock(const Bytes& content, uint32_t declared, int level = 9) {
    // On entry room is the output capacity; BZ2_bzBuffToBuffCompress rewrites it with the
    // compressed length, which then sizes the block.
    unsigned int room = static_cast<unsigned int>(content.size() * 1.02 + 600);
    Bytes stream(room);
    int rc =
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(stream.data()), &room,
                                 const_cast<char*>(reinterpret_cast<const char*>(content.data())),
                                 static_cast<unsigned int>(content.size()), level, 0, 0);
    EXPECT_EQ(rc, BZ_OK);
    // The declared size is stored low byte first: 1000 (0x3E8) gives E8 03 00 00.
    const uint8_t header[8] = {0xE1,
                               0xA7,
                               0x94,
                               0xB3,
                               static_cast<uint8_t>(declared),
                               static_cast<uint8_t>(declared >> 8),
                               static_cast<uint8_t>(declared >> 16),
                               static_cast<uint8_t>(declared >> 24)};
    Bytes block(8 + room);
    std::memcpy(block.data(), header, 8);
    std::memcpy(block.data() + 8, stream.data(), room);
    return block;
}

Bytes sampleContent(size_t n) {
    // A fixed seed keeps the content the same on every run; every 17th byte is random and the rest
    // cycle through a to e, so the data compresses but is not trivial.
    std::mt19937 rng(3);
    Bytes content(n);
    for (size_t i = 0; i < n; ++i)
        content[i] = static_cast<uint8_t>(i % 17 == 0 ? rng() : 'a' + i % 5);
    return content;
}

bool decode(const Bytes& block, Bytes& content) {
    DataBuffer in, out;
    in.append(block.data(), static_cast<uint32_t>(block.size()));
    out.append("stale", 5);
    QuiverBzip2 bzip2;
    bool ok = bzip2.decompressBlock(in, out);
    content.assign(out.getData(), out.getData() + out.getSize());
    return ok;
}

TEST(QuiverBzip2, DecodesBlocksWithinTheDeclaredSize) {
    for (size_t n : {size_t(1), size_t(1000), size_t(250000)}) {
        Bytes content = sampleContent(n);
        Bytes got;
        EXPECT_TRUE(decode(makeBlock(content, static_cast<uint32_t>(n)), got)) << n;
        EXPECT_EQ(got, content) << n;
        // Up to 20 bytes more than declared still fit.
        EXPECT_TRUE(decode(makeBlock(content, static_cast<uint32_t>(n >= 20 ? n - 20 : 0), 1), got))
            << n;
        EXPECT_EQ(got, content) << n;
    }
}

TEST(QuiverBzip2, RejectsBadBlocksWithEmptyOutput) {
    const Bytes content = sampleContent(5000);
    Bytes good = makeBlock(content, 5000);
    Bytes bigEndianMagic = good;
    // The same four magic bytes in reverse order must not be accepted.
    bigEndianMagic[0] = 0xB3;
    bigEndianMagic[1] = 0x94;
    bigEndianMagic[2] = 0xA7;
    bigEndianMagic[3] = 0xE1;
    Bytes headerOnly(good.begin(), good.begin() + 8);
    Bytes truncated(good.begin(), good.end() - 10);
    Bytes damaged = good;
    damaged[good.size() / 2] ^= 0x55;
    const struct {
        const char* what;
        Bytes block;
    } cases[] = {
        {"declared size 21 bytes short", makeBlock(content, 5000 - 21)},
        {"big-endian magic", bigEndianMagic},
        {"header without stream", headerOnly},
        {"short header", Bytes(good.begin(), good.begin() + 5)},
        {"truncated stream", truncated},
        {"damaged stream", damaged},
        {"huge declared size", makeBlock(content, 0xFFFFFFF0u)},
    };
    for (const auto& c : cases) {
        Bytes got;
        // Each rejection must also clear the stale output. This includes a size 21 bytes short of
        // the real content, one past the 20-byte slack, and a declared size far beyond the
        // content.
        EXPECT_FALSE(decode(c.block, got)) << c.what;
        EXPECT_TRUE(got.empty()) << c.what;
    }
}

TEST(QuiverBzip2, EmptyInputGivesEmptyOutput) {
    Bytes got;
    // An empty block counts as success with nothing written, unlike a header-only block, which
    // fails.
    EXPECT_TRUE(decode({}, got));
    EXPECT_TRUE(got.empty());
}

}  // namespace
