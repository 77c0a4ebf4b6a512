#pragma once
// Switching the PC on at a time of day: the wake-up tool Dormix programs the real-time clock's
// alarm ("Dormix.exe -enable hh:mm" / "Dormix.exe -disable").

#include <optional>
#include <string>

struct stWakeTime {
    int hour = 0;
    int minute = 0;
};

// "7:05" -> 7, 5. Hours 0..23 and minutes 0..59, one or two digits each; nothing otherwise
// (the reason is logged).
std::optional<stWakeTime> parseWakeTime(const std::string& text);

// enable 1: wake at the time; anything else: no wake-up. 1 done, 0 refused or failed.
int changeRTCsetting(const std::string& time, int enable);
