#pragma once
// The "debugger output" of the Windows programs: every log line goes to standard error
// (the journal under systemd), written with one write() so lines of threads never interleave.

#include <cstdarg>
#include <string>
#include <string_view>

namespace platform {

// Writes the text as it is (callers add their own line end, as OutputDebugString does), after the
// time stamp of each line that it begins when stamps are on.
void writeDebugOutput(std::string_view text);

// Local time to the millisecond ("2026-12-17 17:51:02.123 ") before each line from now on, or not:
// a write that begins a line gets one stamp; the lines of one write are one event and keep their text.
void stampDebugOutputLines(bool on);
// True when standard error is the journal ($JOURNAL_STREAM names its device and inode), which
// stamps every line itself.
bool standardErrorIsJournal();
// What each program does first: stamps, unless the journal stamps the lines or $VITREL_LOG_STAMPS
// says otherwise ("0" never, "1" always; the tests read the programs' logs without stamps).
void stampDebugOutputUnlessJournal();

// printf-style formatting into a string; the result is cut at `maxBytes` (0: no cut).
// Only ever call with a literal format: outside texts travel as %s arguments.
std::string formatText(size_t maxBytes, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string formatTextV(size_t maxBytes, const char* format, va_list args);

}  // namespace platform
