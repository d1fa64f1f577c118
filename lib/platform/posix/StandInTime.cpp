#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/posix/StandIn.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar,
// counted in 400-year eras of 146097 days that start on 1 March.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool leapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(unsigned y, unsigned m) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* st) {
    uint64_t ticks =
        (static_cast<uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    if (ticks > 0x7FFFFFFFFFFFFFFFull) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond);
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days - kDaysFrom1601To1970, y, m, d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(rest / 3600);
    st->wMinute = static_cast<WORD>(rest / 60 % 60);
    st->wSecond = static_cast<WORD>(rest % 60);
    st->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* fileTime) {
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > daysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = daysFromCivil(st->wYear, st->wMonth, st->wDay) + kDaysFrom1601To1970;
    int64_t seconds = ((days * 24 + st->wHour) * 60 + st->wMinute) * 60 + st->wSecond;
    uint64_t ticks = static_cast<uint64_t>(seconds) * kTicksPerSecond + st->wMilliseconds * 10000u;
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

namespace {

// The fields of a broken-down C time as a system time.
void fillSystemTime(const struct tm& fields, WORD milliseconds, SYSTEMTIME* st) {
    st->wYear = static_cast<WORD>(fields.tm_year + 1900);
    st->wMonth = static_cast<WORD>(fields.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    st->wDay = static_cast<WORD>(fields.tm_mday);
    st->wHour = static_cast<WORD>(fields.tm_hour);
    st->wMinute = static_cast<WORD>(fields.tm_min);
    st->wSecond = static_cast<WORD>(fields.tm_sec);
    st->wMilliseconds = milliseconds;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* st) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    fillSystemTime(local, static_cast<WORD>(now.tv_nsec / 1000000), st);
}

DWORD GetTickCount() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

void Sleep(DWORD milliseconds) {
    struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

bool secondsFromSystemTime(const SYSTEMTIME* st, int64_t& seconds) {
    FILETIME f;
    if (!SystemTimeToFileTime(st, &f)) return false;
    uint64_t ticks = (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
    return true;
}

}  // namespace

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                     SYSTEMTIME* local) {
    int64_t seconds;
    if (zone || !secondsFromSystemTime(utc, seconds)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    time_t t = static_cast<time_t>(seconds);
    struct tm fields;
    if (!localtime_r(&t, &fields) || fields.tm_year + 1900 < 1601 ||
        fields.tm_year + 1900 > 30827) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    fillSystemTime(fields, utc->wMilliseconds, local);
    return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                                     SYSTEMTIME* utc) {
    int64_t unused;
    if (zone || !secondsFromSystemTime(local, unused)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct tm fields = {};
    fields.tm_year = local->wYear - 1900;
    fields.tm_mon = local->wMonth - 1;
    fields.tm_mday = local->wDay;
    fields.tm_hour = local->wHour;
    fields.tm_min = local->wMinute;
    fields.tm_sec = local->wSecond;
    fields.tm_isdst = -1;  // the rule in force at that date decides
    errno = 0;
    time_t t = mktime(&fields);
    if ((t == static_cast<time_t>(-1) && errno != 0) || t < -kSecondsFrom1601To1970) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks =
        static_cast<uint64_t>(static_cast<int64_t>(t) + kSecondsFrom1601To1970) * kTicksPerSecond +
        local->wMilliseconds * 10000u;
    FILETIME f{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return FileTimeToSystemTime(&f, utc);
}
