#include "engine/DebugLog.h"

#include <cstdarg>

#include "engine/Utf8.h"
#include "platform/DebugOutput.h"

namespace lumora {

namespace {
constexpr size_t kPrefixNameChars = 20;   // prefix buffer of 24: name, " : ", terminator
constexpr size_t kFormattedChars = 5199;  // the formatting buffer
constexpr size_t kMessageChars = 1023;    // what reaches the output
}  // namespace

std::string g_szLogPrefix;

std::string MakeLogPrefix(std::string_view channelName) {
    return std::string(Utf8Head(channelName, kPrefixNameChars)) + " : ";
}

std::string BuildDebugLine(std::string_view prefix, std::string_view message) {
    std::string full = "[CH_PLAYER] ";
    full += prefix;
    full += Utf8Head(message, kFormattedChars);
    std::string line = "[Lumora] ";
    line += Utf8Valid(Utf8Head(full, kMessageChars));
    line += '\n';
    return line;
}

void writeDebugLog(std::string_view prefix, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = platform::formatTextV(0, format, args);
    va_end(args);
    platform::writeDebugOutput(BuildDebugLine(prefix, message));
}

void writeLumoraLine(std::string_view text) {
    std::string line = "[Lumora] ";
    line += Utf8Valid(text);
    line += '\n';
    platform::writeDebugOutput(line);
}

}  // namespace lumora
