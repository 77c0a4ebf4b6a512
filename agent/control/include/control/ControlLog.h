#pragma once
// Log lines of the display control: the agent's debugger output under its tag "[Perivox] %s \n".

#include <string>
#include <string_view>

// Formats one line and writes it under the agent's tag. Only ever call with a literal format.
void controlLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A text from the serial line or the UI made safe for one log line: CR, LF and other control
// bytes are shown as \r, \n and \xNN.
std::string printableText(std::string_view text);
