#pragma once

// Makes the C library's local time US Pacific time for the rest of the
// test program: 8 hours west of UTC, 7 hours from the second Sunday in
// March to the first Sunday in November. Set once and kept, because the
// Windows C run-time does not take a second change of zone reliably.
// Under Wine the daylight-saving rules come from the host's zone at start-
// up, so the Windows test run is started with TZ=PST8PDT as well.
void useFixedTimeZone();
