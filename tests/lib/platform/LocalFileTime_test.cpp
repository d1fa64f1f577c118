#include "platform/LocalFileTime.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "FixedTimeZone.h"

// US Pacific time (tests/support/FixedTimeZone.h): daylight saving from
// 2024-03-10 02:00 PST (10:00 UTC) to 2024-11-03 02:00 PDT (09:00 UTC).
namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kHour = 3600 * kTicksPerSecond;
// Below a second, so that a conversion that dropped it would show.
constexpr int64_t kFraction = 1234567;

// A Unix time (seconds since 1970 UTC) as a file time.
uint64_t fileTime(int64_t unixSeconds) {
    return static_cast<uint64_t>((unixSeconds + 11644473600LL) * kTicksPerSecond);
}

// Published Unix times of the dates named.
const uint64_t kYearStart = fileTime(1704067200);     // 2024-01-01 00:00 UTC
const uint64_t kYearEnd = fileTime(1735689600);       // 2025-01-01 00:00 UTC
const uint64_t kSpringSwitch = fileTime(1710064800);  // 2024-03-10 10:00 UTC
const uint64_t kAutumnSwitch = fileTime(1730624400);  // 2024-11-03 09:00 UTC

int64_t difference(uint64_t a, uint64_t b) { return static_cast<int64_t>(a - b); }

class LocalFileTime : public ::testing::Test {
protected:
    void SetUp() override { useFixedTimeZone(); }
};

TEST_F(LocalFileTime, SummerAndWinterOffsets) {
    struct Case {
        const char* what;
        uint64_t utc;
        int64_t offset;
        bool repeated;  // the local time names two moments: no way back
    } cases[] = {
        {"2024-07-01 12:00 UTC, PDT", fileTime(1719835200) + kFraction, -7 * kHour, false},
        {"2024-01-15 12:00 UTC, PST", fileTime(1705320000) + kFraction, -8 * kHour, false},
        {"last second of PST before the spring switch", kSpringSwitch - kTicksPerSecond, -8 * kHour,
         false},
        {"first second of PDT", kSpringSwitch, -7 * kHour, false},
        {"last second of PDT", kAutumnSwitch - kTicksPerSecond, -7 * kHour, true},
        {"first second of PST again", kAutumnSwitch, -8 * kHour, true},
        {"after the repeated hour", kAutumnSwitch + kHour, -8 * kHour, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t local = 0, utc = 0;
        ASSERT_TRUE(utcFileTimeToLocal(c.utc, local));
        EXPECT_EQ(difference(local, c.utc), c.offset);
        if (c.repeated) continue;
        ASSERT_TRUE(localFileTimeToUtc(c.utc + c.offset, utc));
        EXPECT_EQ(utc, c.utc);
    }
}

// Every 3 h 17 min 11 s (and a fraction) through 2024, both ways.
TEST_F(LocalFileTime, RoundTripsThroughTheYear) {
    const uint64_t step = (3 * 3600 + 17 * 60 + 11) * kTicksPerSecond + kFraction;
    int checked = 0;
    for (uint64_t t = kYearStart + kFraction; t < kYearEnd; t += step, ++checked) {
        SCOPED_TRACE(t);
        bool summer = t >= kSpringSwitch && t < kAutumnSwitch;
        uint64_t local = 0, utc = 0;
        ASSERT_TRUE(utcFileTimeToLocal(t, local));
        EXPECT_EQ(difference(local, t), summer ? -7 * kHour : -8 * kHour);
        ASSERT_TRUE(localFileTimeToUtc(local, utc));
        // A local time in the repeated hour names two moments.
        bool repeated = t >= kAutumnSwitch - kHour && t < kAutumnSwitch + kHour;
        if (repeated)
            EXPECT_TRUE(utc == t || utc == t - kHour || utc == t + kHour);
        else
            EXPECT_EQ(utc, t);

        // t read as a local time; the skipped hour is 02:00-03:00 local,
        // which would be 10:00-11:00 UTC read with standard time.
        bool skipped = t >= kSpringSwitch - 8 * kHour && t < kSpringSwitch - 7 * kHour;
        ASSERT_TRUE(localFileTimeToUtc(t, utc));
        ASSERT_TRUE(utcFileTimeToLocal(utc, local));
        if (skipped)
            EXPECT_TRUE(local == t + kHour || local == t - kHour);
        else
            EXPECT_EQ(local, t);
    }
    EXPECT_GT(checked, 2600);
}

// The hours of the switches convert without failure: a skipped local time
// lands an hour before or after, a repeated one on either of its moments.
// The C library reads both with standard time (02:30 becomes 10:30 UTC,
// 01:30 the second moment, 09:30 UTC); Wine reads both with daylight time
// (09:30 and 08:30 UTC).
TEST_F(LocalFileTime, SwitchHours) {
    const uint64_t skippedLocal = kSpringSwitch - 8 * kHour + 30 * 60 * kTicksPerSecond + kFraction;
    uint64_t utc = 0, local = 0;
    ASSERT_TRUE(localFileTimeToUtc(skippedLocal, utc));  // 2024-03-10 02:30 local
    EXPECT_TRUE(utc == skippedLocal + 7 * kHour || utc == skippedLocal + 8 * kHour);
    ASSERT_TRUE(utcFileTimeToLocal(utc, local));
    EXPECT_NE(local, skippedLocal);  // that local time does not exist

    const uint64_t repeatedLocal =
        kAutumnSwitch - 8 * kHour + 30 * 60 * kTicksPerSecond + kFraction;
    ASSERT_TRUE(localFileTimeToUtc(repeatedLocal, utc));  // 2024-11-03 01:30 local
    EXPECT_TRUE(utc == repeatedLocal + 7 * kHour || utc == repeatedLocal + 8 * kHour);
    ASSERT_TRUE(utcFileTimeToLocal(utc, local));
    EXPECT_EQ(local, repeatedLocal);
    // Both moments of the repeated hour show the same local clock time.
    uint64_t first = 0, second = 0;
    ASSERT_TRUE(utcFileTimeToLocal(repeatedLocal + 7 * kHour, first));
    ASSERT_TRUE(utcFileTimeToLocal(repeatedLocal + 8 * kHour, second));
    EXPECT_EQ(first, repeatedLocal);
    EXPECT_EQ(second, repeatedLocal);
}

TEST_F(LocalFileTime, ValuesOutsideTheSystemRangeFail) {
    uint64_t out = 0;
    for (uint64_t v : {uint64_t{UINT64_MAX}, uint64_t{0x8000000000000000ULL}}) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(localFileTimeToUtc(v, out));
        EXPECT_FALSE(utcFileTimeToLocal(v, out));
    }
    // Midnight at the start of 1601 UTC is still 1600 in California.
    EXPECT_FALSE(utcFileTimeToLocal(0, out));
}

}  // namespace
