#pragma once
// The 90 time-zone key names that the UI's time-zone index counts (the order the UI shows), with
// the zone of the tz database that stands for each on this system.

#include <optional>
#include <string>
#include <string_view>

class TimeZoneTable {
public:
    static constexpr int kCount = 90;

    static bool validIndex(int index) { return index >= 0 && index < kCount; }
    // "GMT Standard Time" for 32; empty outside 0..89.
    static std::string keyName(int index);
    // "Europe/London" for 32; empty outside 0..89.
    static std::string zoneName(int index);
    // The index of a key name (exact), if any.
    static std::optional<int> indexOfKey(std::string_view keyName);
    // The index that a tz-database zone (or one of its usual aliases) stands for, if any; where
    // two keys share a zone, the lower index.
    static std::optional<int> indexOfZone(std::string_view zoneName);
};
