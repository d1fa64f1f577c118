#include "platform/LocalFileTime.h"

#include "platform/WinApi.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ULL;
// File times stop below 2^63. Windows refuses larger values; Wine takes
// some of them, so they are refused here in both directions alike.
constexpr uint64_t kFileTimeLimit = 0x8000000000000000ULL;

enum class Direction { kLocalToUtc, kUtcToLocal };

// The calendar conversions work in whole milliseconds; the units below a
// second are set aside and added back so that none is lost.
bool convert(uint64_t in, Direction direction, uint64_t& out) {
    if (in >= kFileTimeLimit) return false;
    uint64_t fraction = in % kTicksPerSecond;
    uint64_t whole = in - fraction;
    FILETIME f{static_cast<DWORD>(whole), static_cast<DWORD>(whole >> 32)};
    SYSTEMTIME from, to;
    if (!FileTimeToSystemTime(&f, &from)) return false;
    bool ok = direction == Direction::kLocalToUtc
                  ? TzSpecificLocalTimeToSystemTime(nullptr, &from, &to)
                  : SystemTimeToTzSpecificLocalTime(nullptr, &from, &to);
    if (!ok || !SystemTimeToFileTime(&to, &f)) return false;
    out = ((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) + fraction;
    return true;
}

}  // namespace

bool localFileTimeToUtc(uint64_t localTime, uint64_t& utcTime) {
    return convert(localTime, Direction::kLocalToUtc, utcTime);
}

bool utcFileTimeToLocal(uint64_t utcTime, uint64_t& localTime) {
    return convert(utcTime, Direction::kUtcToLocal, localTime);
}
