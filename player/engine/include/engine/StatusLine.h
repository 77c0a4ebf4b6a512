#pragma once
// The status lines a player reports to the channel manager:
// "<kind><local seconds>|<entry index>|<entry name>|<canvas index>|<canvas name>|<type>[|<channel>]\n".

#include <array>
#include <ctime>
#include <optional>
#include <string>

namespace lumora {

enum StatusKind : int {
    STATUS_SCHDSTARTED = 0, STATUS_CNVSENDED, STATUS_SCHDENDED, STATUS_SCHDENDEDBYSTOP,
    STATUS_ESCKEYON
};

// Seconds to add to local time to get UTC at that instant (daylight time included).
long GetTimeZoneBias(std::time_t utcNow);

// The line for a kind, or nothing for an unknown kind. The channel name is appended when the last
// start command named a channel (`pathChannel` not 0). Cut to 4,160 bytes.
std::optional<std::string> BuildStatusLine(int kind, const std::array<std::string, 5>& fields,
                                           std::time_t utcNow, int pathChannel,
                                           const std::string& channelName);

}  // namespace lumora
