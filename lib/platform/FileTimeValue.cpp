#include "platform/FileTimeValue.h"

#include <ctime>

#include "platform/WinApi.h"

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ULL;
constexpr uint64_t kTicksPerSecond = 10000000ULL;

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1 January of year to the given month and day, counted from 0.
int dayOfYear(int year, int month, int day) {
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int m = month >= 1 && month <= 12 ? month : 1;
    return kBefore[m - 1] + (leap && m > 2 ? 1 : 0) + day - 1;
}

CalendarTime calendarFrom(const SYSTEMTIME& st, bool local) {
    CalendarTime c;
    c.year = st.wYear;
    c.month = st.wMonth;
    c.dayOfWeek = st.wDayOfWeek;
    c.day = st.wDay;
    c.hour = st.wHour;
    c.minute = st.wMinute;
    c.second = st.wSecond;
    c.millisecond = st.wMilliseconds;
    c.local = local;
    return c;
}

}  // namespace

FileTimeValue FileTimeValue::fromSystemFileTime(uint64_t ft) {
    FileTimeValue v;
    v.seconds = (static_cast<int64_t>(ft) - static_cast<int64_t>(kFileTimeOf1970)) /
                static_cast<int64_t>(kTicksPerSecond);
    return v;
}

uint64_t FileTimeValue::toSystemFileTime() const {
    return (static_cast<uint64_t>(seconds) + kSecondsFrom1601To1970) * kTicksPerSecond;
}

bool FileTimeValue::toCalendarUtc(CalendarTime& out) const {
    uint64_t ft = toSystemFileTime();
    FILETIME f{static_cast<DWORD>(ft), static_cast<DWORD>(ft >> 32)};
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&f, &st)) return false;
    out = calendarFrom(st, false);
    out.flagA = flagA;
    out.flagB = flagB;
    out.flagC = flagC;
    return true;
}

void FileTimeValue::adjustForDaylightSaving() {
    CalendarTime then;
    if (!toCalendarUtc(then)) return;
    seconds -= now().utcOffset() - then.utcOffset();
}

CalendarTime FileTimeValue::now() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return calendarFrom(st, true);
}

bool CalendarTime::toLocalCalendar(CalendarTime& out) const {
    if (local) {
        out = *this;
        return true;
    }
    FileTimeValue v;
    if (!calendarToValue(v)) return false;
    time_t t = static_cast<time_t>(v.seconds);
    const struct tm* tm = std::localtime(&t);
    if (!tm) return false;
    out = *this;
    out.year = static_cast<uint16_t>(tm->tm_year + 1900);
    out.month = static_cast<uint16_t>(tm->tm_mon + 1);
    out.dayOfWeek = static_cast<uint16_t>(tm->tm_wday);
    out.day = static_cast<uint16_t>(tm->tm_mday);
    out.hour = static_cast<uint16_t>(tm->tm_hour);
    out.minute = static_cast<uint16_t>(tm->tm_min);
    out.second = static_cast<uint16_t>(tm->tm_sec);
    out.millisecond = 0;
    out.local = true;
    out.daylightSaving = -1;
    return true;
}

bool CalendarTime::calendarToValue(FileTimeValue& out) const {
    FileTimeValue v;
    v.flagA = flagA;
    v.flagB = flagB;
    v.flagC = flagC;
    if (!local) {
        SYSTEMTIME st{year, month, dayOfWeek, day, hour, minute, second, millisecond};
        FILETIME f;
        if (!SystemTimeToFileTime(&st, &f)) return false;
        v.seconds = FileTimeValue::fromSystemFileTime(
                        (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime)
                        .seconds;
    } else if (year > 2037) {
        // Beyond the range of a 32-bit local-time conversion: the fields
        // are counted as they stand.
        int64_t y = year;
        int64_t days = 365 * (y - 1970) + floorDiv(y - 1969, 4) - floorDiv(y - 1901, 100) +
                       floorDiv(y - 1601, 400) + dayOfYear(year, month, day);
        v.seconds = ((days * 24 + hour) * 60 + minute) * 60 + second;
    } else {
        struct tm tm = {};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        time_t t = std::mktime(&tm);
        if (t == static_cast<time_t>(-1)) return false;
        v.seconds = static_cast<int64_t>(t);
    }
    out = v;
    return true;
}

int64_t CalendarTime::utcOffset() const {
    CalendarTime fields;
    if (!toLocalCalendar(fields)) return 0;
    CalendarTime asUtc = fields;
    asUtc.local = false;
    CalendarTime asLocal = fields;
    asLocal.daylightSaving = -1;
    FileTimeValue u, l;
    if (!asUtc.calendarToValue(u) || !asLocal.calendarToValue(l)) return 0;
    return u.seconds - l.seconds;
}
