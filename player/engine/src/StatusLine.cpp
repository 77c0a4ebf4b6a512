/*
 * Builds one status line: the kind's text, the local time in seconds, five fields and, for a
 * non-zero path channel, the channel name.
 */
#include "engine/StatusLine.h"

#include "engine/Utf8.h"

namespace lumora {

namespace {
constexpr size_t kLineBytes = 4160;
constexpr const char* kKindTexts[] = {"SchdStarted|", "CnvsEnded|", "SchdEnded|", "SchdEndedByStop|", "ESCKeyOn|"};
}  // namespace

// Seconds to subtract from UTC to get local time: at UTC+1 this is -3600, so the line's time is
// utcNow + 3600.
long GetTimeZoneBias(std::time_t utcNow) {
    std::tm local{};
    localtime_r(&utcNow, &local);
    return -local.tm_gmtoff;
}

std::optional<std::string> BuildStatusLine(int kind, const std::array<std::string, 5>& fields,
                                           std::time_t utcNow, int pathChannel,
                                           const std::string& channelName) {
    // kind indexes kKindTexts directly, so the table must keep the order of the STATUS_ values.
    if (kind < STATUS_SCHDSTARTED || kind > STATUS_ESCKEYON) return std::nullopt;
    std::string line = kKindTexts[kind];
    line += std::to_string(static_cast<long long>(utcNow) - GetTimeZoneBias(utcNow));
    for (const std::string& field : fields) line += "|" + field;
    if (pathChannel != 0) line += "|" + channelName;
    line += "\n";
    if (line.size() > kLineBytes - 1) line = std::string(Utf8HeadBytes(line, kLineBytes - 1));
    return line;
}

}  // namespace lumora
