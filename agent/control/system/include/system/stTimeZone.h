#pragma once
// One time zone of the system's list: a key of the UI's list, the zone that stands for it and
// that zone's standard time, by which a zone the list does not name is matched.

#include <string>

struct stTimeZone {
    std::string strKeyName;   // the time-zone key name
    std::string strDisplay;   // the zone of the tz database
    std::string strStd;       // the standard time's abbreviation ("CET", "+0545")
    int nBias = 0;            // minutes west of UTC in standard time
};
