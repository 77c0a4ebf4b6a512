/*
 * Converts between a microsecond count and a calendar record by way of whole days plus the
 * milliseconds within the day. Both directions use years that begin in March, so that the leap day
 * comes last, and 400-year cycles of 146097 days. ToUs checks the fields before it does any
 * arithmetic.
 */
#include "SYSTEMTIME.h"

namespace systemtime {

namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Taking off 399 makes the division round down for negative years, so yoe stays in 0 .. 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 y is 1969 by now: era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080
    // - 719468 gives day 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March = 0, so 10 and 11 are January and February, which the next line moves
    // into the following civil year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int64_t y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

SYSTEMTIME FromUs(int64_t unixUs) {
    constexpr int64_t kUsPerDay = 86400LL * 1000000;
    // Plain division would put -1 us in day 0; rounding down gives day -1 and ms 86399999, that is
    // 1969-12-31 23:59:59.999.
    int64_t days = floorDiv(unixUs, kUsPerDay);
    int64_t ms = (unixUs - days * kUsPerDay) / kUsPerMs;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    SYSTEMTIME t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    // 1970-01-01 was a Thursday.
    t.wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);
    t.wHour = static_cast<uint16_t>(ms / 3600000);
    t.wMinute = static_cast<uint16_t>(ms / 60000 % 60);
    t.wSecond = static_cast<uint16_t>(ms / 1000 % 60);
    t.wMilliseconds = static_cast<uint16_t>(ms % 1000);
    return t;
}

std::optional<int64_t> ToUs(const SYSTEMTIME& t) {
    // The month is tested before daysInMonth, which indexes its table with m - 1.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > daysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
        t.wMilliseconds > 999)
        return std::nullopt;
    int64_t days = daysFromCivil(t.wYear, t.wMonth, t.wDay);
    int64_t ms = ((static_cast<int64_t>(t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
    return (days * 86400000 + ms) * kUsPerMs;
}

}  // namespace systemtime
