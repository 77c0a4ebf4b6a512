#pragma once
// The player's command line: the channel name, exactly as the launcher gave it.

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The whole command line: the arguments joined by single blanks, cut to 259 characters.
std::string CommandLineFromArgs(int argc, char** argv);

// Blank-separated tokens; repeated, leading and trailing blanks make no empty tokens, tabs are
// ordinary characters.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The decimal value of the name's characters 2..4, up to the first non-digit: "ch01" → 1, 0 when
// there are no digits.
int ChannelNumberFromName(std::string_view channelName);

}  // namespace lumora
