#include "platform/QuiverRand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/R250.h"
#include "platform/SystemRandom.h"

namespace {

// The generator's sequence written out as the recurrence it implements:
// x[n] = x[n-250] ^ x[n-147], with the loaded words as x[0..249] after
// word 3 + 7k has been given bit 31 - k as its top bit.
std::vector<uint32_t> referenceSequence(const uint32_t* seedWords, int count) {
    std::vector<uint32_t> x(seedWords, seedWords + 250);
    for (int k = 0; k < 32; ++k) {
        uint32_t top = 0x80000000u >> k;
        x[3 + 7 * k] = (x[3 + 7 * k] & (top | (top - 1))) | top;
    }
    for (int n = 250; n < 250 + count; ++n) x.push_back(x[n - 250] ^ x[n - 147]);
    return std::vector<uint32_t>(x.begin() + 250, x.end());
}

TEST(R250, OutputsFollowTheRecurrence) {
    uint32_t words[250];
    for (int k = 0; k < 250; ++k) words[k] = 0x9E3779B9u * (k + 1);
    for (const bool zeros : {false, true}) {
        if (zeros) std::memset(words, 0, sizeof words);
        R250 g;
        g.load(words);
        std::vector<uint32_t> want = referenceSequence(words, 2000);
        for (int n = 0; n < 2000; ++n) ASSERT_EQ(g.next(), want[n]) << "output " << n;
    }
}

TEST(R250, LoadStartsOver) {
    uint32_t words[250] = {};
    R250 g;
    g.load(words);
    uint32_t first = g.next();
    g.next();
    g.load(words);
    EXPECT_EQ(g.next(), first);
}

TEST(R250, FallbackWordsComeFromTheCLibraryGeneratorLastFirst) {
    uint32_t words[250];
    std::srand(12345);
    R250::wordsFromRand(words);
    std::srand(12345);
    for (int k = 249; k >= 0; --k) {
        uint32_t r1 = std::rand(), r2 = std::rand(), r3 = std::rand();
        ASSERT_EQ(words[k], ((r1 | (r2 << 15)) << 2) | (r3 & 3)) << "word " << k;
    }
}

TEST(QuiverRand, SystemRandomFillsAndRefusesBadArguments) {
    uint8_t a[1000] = {}, b[1000] = {};
    EXPECT_FALSE(QuiverRand::systemRandom(-1, a));
    EXPECT_FALSE(QuiverRand::systemRandom(16, nullptr));
    ASSERT_TRUE(QuiverRand::systemRandom(sizeof a, a));
    ASSERT_TRUE(QuiverRand::systemRandom(sizeof b, b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    std::set<uint8_t> distinct(a, a + sizeof a);
    EXPECT_GT(distinct.size(), 200u);  // 1000 random bytes miss few of 256 values
}

TEST(QuiverRand, RangeStaysWithinItsBoundsAndReachesThem) {
    EXPECT_EQ(QuiverRand::range(7, 7), 7u);
    std::set<uint32_t> seen;
    for (int n = 0; n < 20000; ++n) {
        uint32_t r = QuiverRand::range(0, 35);
        ASSERT_LE(r, 35u);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 36u);
    for (int n = 0; n < 1000; ++n) {
        uint32_t r = QuiverRand::range(0xFFFFFF00u, 0xFFFFFFFFu);
        ASSERT_GE(r, 0xFFFFFF00u);
        uint32_t wide = QuiverRand::range(1000, 0xFFFFFFFFu);
        ASSERT_GE(wide, 1000u);
    }
}

TEST(QuiverRand, SeedingRefillsFromTheSystemSource) {
    QuiverRand::seed(1);
    std::vector<uint32_t> a;
    for (int n = 0; n < 8; ++n) a.push_back(QuiverRand::next());
    QuiverRand::seed(1);
    std::vector<uint32_t> b;
    for (int n = 0; n < 8; ++n) b.push_back(QuiverRand::next());
    // The same seed does not repeat the sequence: the state comes from the
    // cryptographic source, the seed only backs it up.
    EXPECT_NE(a, b);
}

// Numbers taken on several threads at once are the generator's one
// sequence shared out: none lost, none taken twice. The state comes from a
// fixed source here, so that seeding repeats the sequence.
TEST(QuiverRand, ThreadsShareOneSequence) {
    qv::setRandomSource([](int n, void* buffer) {
        for (int i = 0; i < n; ++i)
            static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(i * 167 + 13);
        return true;
    });
    constexpr int kThreads = 4, kEach = 20000;
    QuiverRand::seed(1);
    std::vector<uint32_t> alone;
    for (int n = 0; n < kThreads * kEach; ++n) alone.push_back(QuiverRand::next());

    QuiverRand::seed(1);
    std::vector<std::vector<uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            for (int n = 0; n < kEach; ++n) taken[t].push_back(QuiverRand::next());
        });
    for (std::thread& thread : threads) thread.join();
    qv::setRandomSource(nullptr);

    std::vector<uint32_t> together;
    for (const std::vector<uint32_t>& part : taken)
        together.insert(together.end(), part.begin(), part.end());
    std::sort(alone.begin(), alone.end());
    std::sort(together.begin(), together.end());
    EXPECT_EQ(together, alone);
}

}  // namespace
