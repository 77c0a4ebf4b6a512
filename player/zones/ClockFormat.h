#pragma once
// The format of a date or time zone and the text it gives for a moment in local time. The parts
// shown are joined by the content's delimiter, which is always shown as it is written: a "%" in it
// is a percent sign, never a directive.

#include "ContentRecords.h"

#include <ctime>
#include <string>

class ClockFormat {
public:
    // Year, month and day in the order of the date type, then the weekday.
    static std::string date(const stDateContent& content);
    // Hour ("%p %I" on the twelve-hour clock), minute, second.
    static std::string time(const stTimeContent& content);
    // The text of a format (strftime conventions) for a broken-down time.
    static std::string format(const std::string& format, const std::tm& moment);
    // The local time now, following a change of the system's time zone.
    static std::tm localNow();
};
