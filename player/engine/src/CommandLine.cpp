/*
 * Joins the program arguments into one length-limited line, splits such a line into words at
 * blanks, and reads a channel number out of a channel name.
 */
#include "engine/CommandLine.h"

#include "engine/Utf8.h"

namespace lumora {

namespace {
constexpr size_t kCommandLineChars = 259;  // a buffer of 260 with its terminator
}

std::string CommandLineFromArgs(int argc, char** argv) {
    std::string line;
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return std::string(Utf8Head(line, kCommandLineChars));
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < commandLine.size()) {
        while (i < commandLine.size() && commandLine[i] == ' ') ++i;
        size_t start = i;
        while (i < commandLine.size() && commandLine[i] != ' ') ++i;
        if (i > start) tokens.emplace_back(commandLine.substr(start, i - start));
    }
    return tokens;
}

int ChannelNumberFromName(std::string_view channelName) {
    int number = 0;
    // The first two characters are skipped unchecked and at most three digits are read: "ch07"
    // gives 7, and a name with no digit there gives 0.
    for (size_t i = 2; i < channelName.size() && i < 5; ++i) {
        char c = channelName[i];
        if (c < '0' || c > '9') break;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace lumora
