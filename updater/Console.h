#pragma once
// The updater's two outputs: its console (standard output, flushed line by line so that the
// agent or a person sees the progress as it happens) and the debugger output.

#include <string_view>

namespace refitor {

class Console {
public:
    // printf-style; only ever with a literal format, outside texts travel as %s arguments.
    static void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void debug(std::string_view text);
};

}  // namespace refitor
