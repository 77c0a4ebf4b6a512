#pragma once
// The player's debug logger. Every line reads "[Lumora] [CH_PLAYER] <prefix><message>\n" and goes
// to the debugger output (standard error).

#include <string>
#include <string_view>

namespace lumora {

// The channel name followed by " : " (a name longer than 20 characters is cut). Filled once at
// start-up before any other thread runs; read-only afterwards.
extern std::string g_szLogPrefix;

// Builds the prefix for a channel name.
std::string MakeLogPrefix(std::string_view channelName);

// Formats with a literal format and writes one line. Outside texts travel only as %s arguments;
// the prefix is copied as text, never read as a format.
void writeDebugLog(std::string_view prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The complete line that writeDebugLog writes for a message already formatted.
std::string BuildDebugLine(std::string_view prefix, std::string_view message);

// Writes "[Lumora] <text>\n" directly, without the "[CH_PLAYER] " part.
void writeLumoraLine(std::string_view text);

}  // namespace lumora
