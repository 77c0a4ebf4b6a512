/*
 * Sets the system clock to a whole second; error is written only on failure.
 */
#include "system/ISystemClock.h"

#include <cerrno>
#include <ctime>

bool CRealtimeClock::setUtc(std::time_t utc, int& error) {
    timespec now{utc, 0};
    if (clock_settime(CLOCK_REALTIME, &now) == 0) return true;
    error = errno;
    return false;
}
