/*
 * Builds the log prefix from a shortened channel name and writes single lines, tagged and ended
 * with a newline, to the platform's debug output.
 */
#include "engine/DebugLog.h"

#include "engine/Utf8.h"
#include "platform/DebugOutput.h"

namespace lumora {

namespace {
constexpr size_t kPrefixNameChars = 20;  // prefix buffer of 24: name, " : ", terminator
}

std::string MakeLogPrefix(std::string_view channelName) {
    return std::string(Utf8Head(channelName, kPrefixNameChars)) + " : ";
}

void writeLumoraLine(std::string_view text) {
    std::string line = "[Lumora] ";
    line += Utf8Valid(text);
    line += '\n';
    platform::writeDebugOutput(line);
}

}  // namespace lumora
