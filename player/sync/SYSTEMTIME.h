#pragma once
// The time record of the sync wire: eight little-endian u16 fields, always UTC. Inside the player
// every group time is a count of microseconds since 1970-01-01 00:00 UTC; these convert.

#include <cstdint>
#include <optional>

struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;  // 0 Sunday .. 6 Saturday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
    bool operator==(const SYSTEMTIME&) const = default;
};

namespace systemtime {

constexpr int64_t kUsPerMs = 1000;
// Microseconds between 1601-01-01 (the start of FILETIME) and 1970-01-01.
constexpr int64_t kFileTimeEpochUs = 11644473600LL * 1000000;

// The record of a time (the microseconds below one millisecond are cut, as the wire carries them).
SYSTEMTIME FromUs(int64_t unixUs);
// The time of a record; nothing when a field is out of its range (month 13, hour 24, a 31 April …)
// or the year lies outside 1601 .. 30827. The day of the week is not checked.
std::optional<int64_t> ToUs(const SYSTEMTIME& time);

}  // namespace systemtime
