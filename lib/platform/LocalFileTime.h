#pragma once
#include <cstdint>

// Windows FILETIME values (100-ns intervals since 1601) between local time
// and UTC, with the daylight-saving rule in force at that date (not the
// one in force now), so that a time converted one way and back is unchanged
// whatever the season. False when the value cannot be converted.
//
// A local time in the hour that the switch to daylight saving skips, or in
// the hour that the switch back repeats, still converts: the system reads
// it with one of the two offsets (natively the C library takes standard
// time for both; Wine takes daylight time). So a skipped local time comes
// back from a round trip an hour off, and a moment in the repeated hour may
// come back as the other moment with the same local clock time.
bool localFileTimeToUtc(uint64_t localTime, uint64_t& utcTime);
bool utcFileTimeToLocal(uint64_t utcTime, uint64_t& localTime);
