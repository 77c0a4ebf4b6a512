#pragma once
// The "debugger output" of the Windows programs: every log line goes to standard error
// (the journal under systemd), written with one write() so lines of threads never interleave.

#include <cstdarg>
#include <string>
#include <string_view>

namespace platform {

// Writes the text as it is (callers add their own line end, as OutputDebugString does).
void writeDebugOutput(std::string_view text);

// printf-style formatting into a string; the result is cut at `maxBytes` (0: no cut).
// Only ever call with a literal format: outside texts travel as %s arguments.
std::string formatText(size_t maxBytes, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string formatTextV(size_t maxBytes, const char* format, va_list args);

}  // namespace platform
