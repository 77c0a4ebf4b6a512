#pragma once
// One time zone of the system's list.

#include <string>

struct stTimeZone {
    std::string strKeyName;   // the time-zone key name
    std::string strDisplay;   // the zone of the tz database
    int nIndex = 0;           // position in the UI's list
    std::string strDlt;
    std::string strStd;
    int nBias = 0;            // minutes west of UTC in standard time
};
