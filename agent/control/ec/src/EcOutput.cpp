/*
 * Pairs two text sinks: the first prints to stdout and flushes at once, the second goes to debug
 * output or also to stdout.
 */
#include "ec/EcOutput.h"

#include "platform/DebugOutput.h"

#include <cstdio>
#include <string>

namespace ec {

void EcOutput::printToConsole(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

EcOutput EcOutput::standard() {
    return {printToConsole, [](std::string_view text) {
                if (!text.empty() && text.back() == '\n') {
                    platform::writeDebugOutput(text);
                } else {
                    // An empty text also lands here and becomes a lone newline.
                    platform::writeDebugOutput(std::string(text) + "\n");
                }
            }};
}

EcOutput EcOutput::consoleOnly() { return {printToConsole, printToConsole}; }

}  // namespace ec
