/*
 * Formats log lines for the debug output, cut at a fixed length, and makes control characters in
 * serial data visible.
 */
#include "control/ControlLog.h"

#include "platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr size_t kMaxLogLine = 20480;  // longer lines are cut, as the agent's log buffers do
}

// The arguments must match the printf-style format; a line end is added here, so callers need
// none.
void controlLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = platform::formatTextV(kMaxLogLine, format, args);
    va_end(args);
    platform::writeDebugOutput("[Perivox] " + text + " \n");
}

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            // Four characters and the terminator fit: byte 0x1B becomes \x1B.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
