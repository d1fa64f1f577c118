#pragma once
#include <cstdint>

class FileTimeValue;

// A calendar date with the fields of the system's calendar-time structure,
// in UTC or in local time.
struct CalendarTime {
    uint16_t year = 0;
    uint16_t month = 0;  // 1 to 12
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;
    bool local = false;  // the fields are local time rather than UTC
    bool flagA = true;
    bool flagB = true;
    bool flagC = false;
    int daylightSaving = -1;  // -1: let the library decide

    // The same moment in local time (through the C library's local-time
    // conversion); a date that is already local is returned unchanged.
    // False when the moment cannot be converted.
    bool toLocalCalendar(CalendarTime& out) const;
    // The moment the date names. False when it names none.
    bool calendarToValue(FileTimeValue& out) const;
    // The date's fields read as UTC minus the same fields read as local
    // time, in seconds (negative west of Greenwich).
    int64_t utcOffset() const;
};

// A file time: seconds since 1970-01-01 00:00:00 UTC.
class FileTimeValue {
public:
    int64_t seconds = 0;
    bool flagA = true;
    bool flagB = true;
    bool flagC = false;

    // ft counts 100-nanosecond intervals since 1601-01-01.
    static FileTimeValue fromSystemFileTime(uint64_t ft);
    uint64_t toSystemFileTime() const;
    // The system's conversion to a UTC date; false outside its range.
    bool toCalendarUtc(CalendarTime& out) const;
    // Subtracts (UTC offset now) - (UTC offset at this moment), so that a
    // time taken under one daylight-saving state shows the same local
    // clock time under the current one.
    void adjustForDaylightSaving();
    // The current local date.
    static CalendarTime now();
};
