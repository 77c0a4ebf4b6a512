/*
 * Turns the display flags of a date or time content into a strftime format, then expands that
 * format for a given moment. Hidden parts are dropped before joining, so no delimiter is left at
 * an end or doubled.
 */
#include "ClockFormat.h"

#include "TextLines.h"

#include <vector>

namespace {

// strftime prints "%%" as one percent sign.
std::string literal(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return escaped;
}

std::string join(const std::vector<const char*>& parts, const std::string& delimiter)
{
    std::string format;
    for (const char* part : parts) {
        if (!format.empty())
            format += delimiter;
        format += part;
    }
    return format;
}

}  // namespace

std::string ClockFormat::date(const stDateContent& c)
{
    const char* year = c.showYear ? "%Y" : nullptr;
    const char* month = c.showMonth ? "%m" : nullptr;
    const char* day = c.showDay ? "%d" : nullptr;
    std::vector<const char*> order;
    switch (c.dateType) {
    case DATE_MDYW: order = {month, day, year}; break;
    case DATE_DMYW: order = {day, month, year}; break;
    default: order = {year, month, day}; break;
    }
    if (c.showWeekDay)
        order.push_back("%a");
    std::vector<const char*> shown;
    for (const char* part : order)
        if (part)
            shown.push_back(part);
    // Day, month, year and weekday joined by "/" give "%d/%m/%Y/%a".
    return join(shown, literal(TextLines::innerDelimiter(c.delimiter)));
}

std::string ClockFormat::time(const stTimeContent& c)
{
    std::vector<const char*> shown;
    // The AM/PM mark and the hour are one part, so a blank and not the delimiter separates them:
    // "%p %I:%M" with ":".
    if (c.showHour)
        shown.push_back(c.timeType == TIME_AP_HMS ? "%p %I" : "%H");
    if (c.showMinute)
        shown.push_back("%M");
    if (c.showSecond)
        shown.push_back("%S");
    return join(shown, literal(TextLines::innerDelimiter(c.delimiter)));
}

std::string ClockFormat::format(const std::string& format, const std::tm& moment)
{
    // With nothing shown the format is empty, and so is the text.
    if (format.empty())
        return {};
    // A leading blank tells an empty result from a buffer that was too small.
    const std::string marked = " " + format;
    std::vector<char> buffer(256);
    for (int tries = 0; tries < 8; ++tries) {
        // Gives 0 when the text and its terminator do not fit; the buffer then grows fourfold,
        // from 256 bytes up to 4 MiB on the eighth try, before an empty text is returned.
        const size_t n = std::strftime(buffer.data(), buffer.size(), marked.c_str(), &moment);
        if (n > 0)
            return std::string(buffer.data() + 1, n - 1);
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

std::tm ClockFormat::localNow()
{
    // tzset reads the zone again when the system's zone file changed (a time-zone change by the
    // agent); localtime_r alone keeps the zone it read first.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm moment{};
    localtime_r(&now, &moment);
    return moment;
}
