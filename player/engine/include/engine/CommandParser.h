#pragma once
// Splits a command text from the channel manager into lines "<word>[|<argument>]\n" and looks
// each word up in CommandKeywords.

#include <string>

namespace lumora {

struct ParsedCommand {
    int index = -1;          // CommandKeywords position, -1 before a match
    std::string word;
    std::string argument;    // everything after the first "|" of the line
    bool isStart = false;    // StartSchd, StartMsg or StartCnvs: the channel fields below are set
    int channelNumber = 0;   // the channel the path names, 1 when it names none
    int pathChannel = 0;     // the same, but 0 when the path names no channel
};

class CommandParser {
public:
    // Takes one line off the front of `remaining`. True when it held a known command. A last part
    // without a line end is dropped, and a failed line leaves the rest of the text unparsed.
    static bool ParseCmd(std::string& remaining, ParsedCommand& command);

    // The channel named by a path with a folder "schedule\ch0N" (or "schedule/ch0N", any letter
    // case) for N = 1..4 tried in that order; 0 when none is named.
    static int ChannelInPath(const std::string& line);
};

}  // namespace lumora
