#pragma once
// Where the EC operations write their texts: `console` (standard output) and `log` (the
// program's debugger output). The agent passes its own logger; the updater sends both to its
// console. Texts are passed as they stand, with or without their line end.

#include <functional>
#include <string_view>

namespace ec {

struct EcOutput {
    std::function<void(std::string_view)> console;
    std::function<void(std::string_view)> log;

    // Console = standard output, log = debugger output (a line end added when missing).
    static EcOutput standard();
    // Every text to standard output (the updater prints every EC failure to its console).
    static EcOutput consoleOnly();
    // Writes to standard output, flushed at once.
    static void printToConsole(std::string_view text);
};

}  // namespace ec
