/*
 * Tests the CRC-32 used for zip entries in its one-shot form crc32Buffer, the incremental ZipCRC
 * and the single-byte crc32Step. The portable and carry-less-multiply kernels are each checked
 * against a byte-at-a-time loop, against known values and, off Windows, against zlib.
 */
#include "crypto/ZipCRC.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/CpuFeatures.h"
#include "crypto/Crc32Kernels.h"

#ifndef _WIN32
#include <zlib.h>
#endif

namespace {

// Keeps the low 8 bits of each generator output, so every byte value can occur.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(ZipCRC, PublishedCheckValues) {
    EXPECT_EQ(crc32Buffer("abc", 3), 0x352441C2u);
    EXPECT_EQ(crc32Buffer("123456789", 9), 0xCBF43926u);
    // Empty data gives 0, and so does a null pointer with a non-zero length.
    EXPECT_EQ(crc32Buffer("", 0), 0u);
    EXPECT_EQ(crc32Buffer(nullptr, 5), 0u);
    // Entry 1 of the first lookup table.
    EXPECT_EQ(crc32kernels::kTables.t[0][1], 0x77073096u);
    EXPECT_EQ(crc32Buffer("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

TEST(ZipCRC, IncrementalEqualsOneShot) {
    ZipCRC crc;
    crc.beginCrc();
    // A fresh computation reads 0, the CRC of no data.
    EXPECT_EQ(crc.getCrc(), 0u);
    crc.updateCrc("a", 1);
    crc.updateCrc("b", 1);
    EXPECT_EQ(crc.getCrc(), crc32Buffer("ab", 2));  // reading does not end the computation
    crc.updateCrc("c", 1);
    // A null update adds nothing, so the result stays that of "abc".
    crc.updateCrc(nullptr, 3);
    EXPECT_EQ(crc.getCrc(), 0x352441C2u);

    std::vector<uint8_t> data = randomBytes(100000, 1);
    ZipCRC pieces;
    pieces.beginCrc();
    std::mt19937 rng(2);
    for (size_t at = 0; at < data.size();) {
        // Pieces are 0 to 299 bytes long, zero-length updates included, until the data runs out.
        size_t n = std::min<size_t>(rng() % 300, data.size() - at);
        pieces.updateCrc(data.data() + at, static_cast<uint32_t>(n));
        at += n;
    }
    EXPECT_EQ(pieces.getCrc(), crc32Buffer(data.data(), static_cast<uint32_t>(data.size())));
}

TEST(ZipCRC, StepIsTheByteUpdate) {
    // crc32Step works on the raw register: the caller starts from all ones and complements the
    // result at the end.
    uint32_t reg = 0xFFFFFFFFu;
    for (char c : std::string("123456789")) reg = crc32Step(reg, static_cast<uint8_t>(c));
    EXPECT_EQ(~reg, 0xCBF43926u);
}

// Every length from 0 to 300 at every alignment of a 16-byte window, plus
// long inputs: the kernels agree with the byte-at-a-time definition.
TEST(ZipCRC, KernelsAgreeWithTheByteLoop) {
    std::vector<uint8_t> data = randomBytes(1 << 20, 3);
    auto byteLoop = [&](uint32_t reg, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) reg = crc32Step(reg, p[i]);
        return reg;
    };
    // Offsets 0 to 15 move the start through every alignment, with each length from 0 to 300 at
    // each offset.
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t n = 0; n <= 300; ++n) {
            // A start value other than all ones checks that the kernels continue any register, not
            // just a fresh one.
            uint32_t want = byteLoop(0x12345678u, data.data() + offset, n);
            ASSERT_EQ(crc32kernels::updatePortable(0x12345678u, data.data() + offset, n), want)
                << n;
#if defined(__i386__) || defined(__x86_64__)
            // The carry-less-multiply kernel runs only where the CPU reports both features.
            if (cpuFeatures().pclmul && cpuFeatures().sse41) {
                ASSERT_EQ(crc32kernels::updateClmul(0x12345678u, data.data() + offset, n), want)
                    << n;
            }
#endif
        }
    }
    // A 1 MiB run starting at offset 5 covers the long, unaligned case.
    uint32_t want = byteLoop(0xFFFFFFFFu, data.data() + 5, data.size() - 5);
    EXPECT_EQ(crc32kernels::updatePortable(0xFFFFFFFFu, data.data() + 5, data.size() - 5), want);
#if defined(__i386__) || defined(__x86_64__)
    if (cpuFeatures().pclmul && cpuFeatures().sse41) {
        EXPECT_EQ(crc32kernels::updateClmul(0xFFFFFFFFu, data.data() + 5, data.size() - 5), want);
    }
#endif
}

#ifndef _WIN32
TEST(ZipCRC, MatchesZlib) {
    std::mt19937 rng(4);
    for (int round = 0; round < 200; ++round) {
        // The first 100 rounds use lengths under 2000 and the rest lengths up to 299999.
        size_t n = rng() % (round < 100 ? 2000 : 300000);
        std::vector<uint8_t> data = randomBytes(n, static_cast<unsigned>(round));
        uLong want = crc32(0L, data.data(), static_cast<uInt>(n));
        ASSERT_EQ(crc32Buffer(data.data(), static_cast<uint32_t>(n)), want) << n;
    }
}
#endif

}  // namespace
