#pragma once
// The UI's last "MT" (clock) request: the time-zone index and the date and time (UTC).

#include "system/stSystemTime.h"

struct stClockRequest {
    int nTimeZone = 0;
    stSystemTime utc;
};
