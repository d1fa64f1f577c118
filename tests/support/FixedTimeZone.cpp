#include "FixedTimeZone.h"

#include <cstdlib>
#include <ctime>

void useFixedTimeZone() {
    static const bool done = [] {
#ifdef _WIN32
        // The C run-time's form, which implies the US daylight-saving rules.
        _putenv("TZ=PST8PDT");
        _tzset();
#else
        setenv("TZ", "PST8PDT,M3.2.0,M11.1.0", 1);
        tzset();
#endif
        return true;
    }();
    (void)done;
}
