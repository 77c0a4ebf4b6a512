#pragma once

#include <string>
#include <string_view>

// A text from the serial line or the UI made safe for one log line: CR, LF and other control
// bytes are shown as \r, \n and \xNN.
std::string printableText(std::string_view text);
