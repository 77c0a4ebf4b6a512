/*
 * Formats each console text completely before writing it by length and flushing at once; debug
 * texts bypass formatting, so a percent sign in them is harmless.
 */
#include "Console.h"

#include "platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace refitor {

void Console::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = platform::formatTextV(0, format, args);
    va_end(args);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Console::debug(std::string_view text) { platform::writeDebugOutput(text); }

}  // namespace refitor
