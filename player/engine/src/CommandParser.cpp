/*
 * Takes one newline-terminated command off the front of the received text, splits it at the first
 * '|' into word and argument, and looks the word up in the keyword table. For the start commands
 * it also derives a channel from the schedule folder in the line.
 */
#include "engine/CommandParser.h"

#include <glib.h>

#include "engine/DebugLog.h"
#include "engine/Keywords.h"

namespace lumora {

int CommandParser::ChannelInPath(const std::string& line) {
    std::string lower(line);
    for (char& c : lower) c = g_ascii_tolower(c);
    for (int digit = 1; digit <= 4; ++digit) {
        for (const char* separator : {"\\", "/"}) {
            std::string folder = std::string("schedule") + separator + "ch0" + static_cast<char>('0' + digit);
            size_t position = lower.find(folder);
            // A match at the very start is no folder of a path.
            if (position != std::string::npos && position != 0) return digit;
        }
    }
    return 0;
}

bool CommandParser::ParseCmd(std::string& remaining, ParsedCommand& command) {
    writeDebugLog(g_szLogPrefix, "[START] ParseCmd");
    if (remaining.size() < 3) {
        writeDebugLog(g_szLogPrefix, "Socket ParseCmd Error: strMsg.length() < 3");
        return false;
    }
    // Cleared before the newline is looked for, so a failed parse from here on leaves no fields of
    // an earlier command.
    command = ParsedCommand{};
    size_t end = remaining.find('\n');
    if (end == std::string::npos) {
        writeDebugLog(g_szLogPrefix, "Can't parse the received command!");
        return false;
    }
    std::string line = remaining.substr(0, end);
    size_t bar = line.find('|');
    command.word = line.substr(0, bar);
    if (bar != std::string::npos) command.argument = line.substr(bar + 1);

    std::string rest = remaining.substr(end + 1);
    // The rest is kept only if it holds another complete line; after "StopSchd\nHow" remaining is
    // empty.
    remaining = rest.find('\n') != std::string::npos ? std::move(rest) : std::string();

    int index = findCommandKeyword(command.word);
    // The line has already been taken off remaining, so an unknown word is consumed too.
    if (index == CMD_END) return false;
    command.index = index;
    if (index == CMD_STARTSCHD || index == CMD_STARTMSG || index == CMD_STARTCNVS) {
        command.isStart = true;
        command.pathChannel = ChannelInPath(line);
        // "StartSchd|C:\Schedule\Ch03\a.xml" gives 3; without a channel folder pathChannel stays 0
        // and channel 1 is used.
        command.channelNumber = command.pathChannel != 0 ? command.pathChannel : 1;
        writeDebugLog(g_szLogPrefix, "g_stChannelInfo.channel_number = %d", command.channelNumber);
    }
    return true;
}

}  // namespace lumora
