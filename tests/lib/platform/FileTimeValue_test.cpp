/*
 * Tests FileTimeValue, a count of seconds with three flags, and its CalendarTime form. It covers
 * conversion to and from the 1601-based system file time, and UTC calendar fields of known moments
 * and back. It also covers local calendars under the fixed test zone, at -8 hours in winter and -7
 * in summer. Local dates after 2037 are counted as if UTC, and adjustForDaylightSaving shifts
 * summer values an hour more than winter ones.
 */
#include "platform/FileTimeValue.h"

#include <gtest/gtest.h>

#include "FixedTimeZone.h"

namespace {

struct KnownMoment {
    int64_t seconds;  // published Unix times of these dates
    uint16_t year, month, day, dayOfWeek, hour, minute, second;
};

const KnownMoment kMoments[] = {
    {0, 1970, 1, 1, 4, 0, 0, 0},
    {-1, 1969, 12, 31, 3, 23, 59, 59},
    {946684800, 2000, 1, 1, 6, 0, 0, 0},
    {951782400, 2000, 2, 29, 2, 0, 0, 0},
    {1234567890, 2009, 2, 13, 5, 23, 31, 30},
    {2147483647, 2038, 1, 19, 2, 3, 14, 7},
    {4102444800, 2100, 1, 1, 5, 0, 0, 0},
    {-11644473600, 1601, 1, 1, 1, 0, 0, 0},
};

TEST(FileTimeValue, SystemFileTimeCountsFrom1601) {
    // System file time counts 100-nanosecond ticks: 116444736000000000 ticks are 11644473600
    // seconds, the span from 1601 to 1970.
    EXPECT_EQ(FileTimeValue::fromSystemFileTime(116444736000000000ULL).seconds, 0);
    FileTimeValue zero;
    EXPECT_EQ(zero.toSystemFileTime(), 116444736000000000ULL);
    EXPECT_EQ(FileTimeValue::fromSystemFileTime(0).seconds, -11644473600LL);
    // Fractions of a second are dropped.
    EXPECT_EQ(FileTimeValue::fromSystemFileTime(116444736000000000ULL + 19999999).seconds, 1);
}

TEST(FileTimeValue, NewValuesCarryTheirFlags) {
    // A new value is second 0 with flagA and flagB set and flagC clear.
    FileTimeValue v;
    EXPECT_EQ(v.seconds, 0);
    EXPECT_TRUE(v.flagA);
    EXPECT_TRUE(v.flagB);
    EXPECT_FALSE(v.flagC);
}

TEST(FileTimeValue, UtcCalendarOfKnownMoments) {
    for (const KnownMoment& m : kMoments) {
        SCOPED_TRACE(m.seconds);
        FileTimeValue v;
        v.seconds = m.seconds;
        // The flags are changed from their defaults to show that both conversions carry them.
        v.flagB = false;
        v.flagC = true;
        CalendarTime c;
        ASSERT_TRUE(v.toCalendarUtc(c));
        EXPECT_EQ(c.year, m.year);
        EXPECT_EQ(c.month, m.month);
        EXPECT_EQ(c.day, m.day);
        // dayOfWeek counts Sunday as 0: 1970-01-01, a Thursday, gives 4.
        EXPECT_EQ(c.dayOfWeek, m.dayOfWeek);
        EXPECT_EQ(c.hour, m.hour);
        EXPECT_EQ(c.minute, m.minute);
        EXPECT_EQ(c.second, m.second);
        // Whole seconds convert with millisecond 0.
        EXPECT_EQ(c.millisecond, 0);
        EXPECT_FALSE(c.local);
        EXPECT_TRUE(c.flagA);
        EXPECT_FALSE(c.flagB);
        EXPECT_TRUE(c.flagC);

        FileTimeValue back;
        ASSERT_TRUE(c.calendarToValue(back));
        EXPECT_EQ(back.seconds, m.seconds);
        EXPECT_FALSE(back.flagB);
        EXPECT_TRUE(back.flagC);
    }
}

// Leaves local at its default, which the tests use as UTC.
CalendarTime utcDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                     uint16_t second, uint16_t ms) {
    CalendarTime c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    c.millisecond = ms;
    return c;
}

TEST(FileTimeValue, LocalCalendarFollowsDaylightSaving) {
    useFixedTimeZone();
    // 12:00 UTC on 15 January 2026 becomes 04:00 local on a Thursday, at offset -28800.
    // 12:00:30.500 on 15 July becomes 05:00:30 on a Wednesday, at offset -25200, with the
    // milliseconds dropped.
    struct Case {
        CalendarTime utc;
        uint16_t hour, dayOfWeek;
        int64_t offset;
    } cases[] = {
        {utcDate(2026, 1, 15, 12, 0, 0, 0), 4, 4, -8 * 3600},
        {utcDate(2026, 7, 15, 12, 0, 30, 500), 5, 3, -7 * 3600},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.utc.month);
        CalendarTime local;
        ASSERT_TRUE(k.utc.toLocalCalendar(local));
        EXPECT_TRUE(local.local);
        EXPECT_EQ(local.year, 2026);
        EXPECT_EQ(local.month, k.utc.month);
        EXPECT_EQ(local.day, 15);
        EXPECT_EQ(local.hour, k.hour);
        EXPECT_EQ(local.minute, 0);
        EXPECT_EQ(local.second, k.utc.second);
        EXPECT_EQ(local.millisecond, 0);
        EXPECT_EQ(local.dayOfWeek, k.dayOfWeek);
        // daylightSaving stays at -1 rather than being set.
        EXPECT_EQ(local.daylightSaving, -1);
        EXPECT_EQ(k.utc.utcOffset(), k.offset);
        EXPECT_EQ(local.utcOffset(), k.offset);

        CalendarTime again;
        // Converting a calendar that is already local leaves the hour unchanged.
        ASSERT_TRUE(local.toLocalCalendar(again));
        EXPECT_EQ(again.hour, local.hour);

        FileTimeValue fromLocal, fromUtc;
        ASSERT_TRUE(local.calendarToValue(fromLocal));
        ASSERT_TRUE(k.utc.calendarToValue(fromUtc));
        // The local and UTC forms of one moment give the same seconds.
        EXPECT_EQ(fromLocal.seconds, fromUtc.seconds);
    }
    FileTimeValue summer;
    ASSERT_TRUE(cases[1].utc.calendarToValue(summer));
    // The milliseconds are dropped: 12:00:30.500 gives a count ending in 830.
    EXPECT_EQ(summer.seconds, 1784116830);
}

TEST(FileTimeValue, LocalDatesAfter2037AreCountedWithoutZone) {
    useFixedTimeZone();
    CalendarTime c = utcDate(2040, 3, 1, 0, 0, 0, 0);
    // Marked local, yet the expected value is the plain UTC count: 2214172800 is 00:00 UTC on 1
    // March 2040.
    c.local = true;
    FileTimeValue v;
    ASSERT_TRUE(c.calendarToValue(v));
    EXPECT_EQ(v.seconds, 2214172800);
    c.year = 2100;
    c.month = 12;
    c.day = 31;
    c.hour = 23;
    c.minute = 59;
    c.second = 59;
    ASSERT_TRUE(c.calendarToValue(v));
    // 4133980799 is likewise one second before 2101 began in UTC.
    EXPECT_EQ(v.seconds, 4133980799);
}

TEST(FileTimeValue, DaylightSavingShiftsSummerAgainstWinterByOneHour) {
    useFixedTimeZone();
    FileTimeValue winter, summer;
    ASSERT_TRUE(utcDate(2026, 1, 15, 12, 0, 0, 0).calendarToValue(winter));
    ASSERT_TRUE(utcDate(2026, 7, 15, 12, 0, 0, 0).calendarToValue(summer));
    FileTimeValue w = winter, s = summer;
    w.adjustForDaylightSaving();
    s.adjustForDaylightSaving();
    // Whatever the season now, the two shifts differ by the hour that
    // daylight saving adds.
    EXPECT_EQ((s.seconds - summer.seconds) - (w.seconds - winter.seconds), 3600);
    int64_t nowOffset = FileTimeValue::now().utcOffset();
    // The same relation as in the directory test: 0 when now is in winter, -3600 when now is in
    // summer.
    EXPECT_EQ(w.seconds - winter.seconds, -(nowOffset + 8 * 3600));
}

TEST(FileTimeValue, NowIsALocalDate) {
    CalendarTime c = FileTimeValue::now();
    EXPECT_TRUE(c.local);
    // now() is the current local date, with the flags a new value has.
    EXPECT_GE(c.year, 2024);
    EXPECT_TRUE(c.flagA);
    EXPECT_TRUE(c.flagB);
    EXPECT_FALSE(c.flagC);
    EXPECT_EQ(c.daylightSaving, -1);
}

}  // namespace
