/*
 * Formats a message, puts the tag's prefix in front and writes the finished line with a single
 * call.
 */
#include "AgentLog.h"

#include <platform/DebugOutput.h>

#include <cstdarg>
#include <string>

namespace {
constexpr size_t kLogBufferSize = 20480;
}

void agentLog(AgentTag tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = platform::formatTextV(kLogBufferSize, format, args);
    va_end(args);
    std::string line;
    switch (tag) {
        case AgentTag::Perivox: line = "[Perivox] " + text + " \n"; break;
        case AgentTag::UDPServer: line = "[UDPServer] " + text + " \n"; break;
        case AgentTag::MainFrm: line = "[MainFRM] " + text + " \n"; break;
        case AgentTag::Halvex: line = "[Halvex] " + text; break;
        case AgentTag::Bare: line = text; break;
    }
    // The empty test must come first, because back() on an empty string is undefined; a Bare
    // message with no text becomes a lone line end.
    if (line.empty() || line.back() != '\n') line += '\n';
    platform::writeDebugOutput(line);
}
