#pragma once
// The outside tools (netsh, tzutil, ewfmgr, fbreseal, taskkill, …): the program file of a tool is
// `<Tools_Dir>/<name without .exe>`, and a tool's Windows command text runs as an argv vector
// (split as Windows splits a command line), never through a shell, with its exit code checked.

#include "platform/ChildProcess.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Tools {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{60000};

    struct Result {
        bool started = false;    // the program file could be run
        bool finished = false;   // it ended before the time-out (else it was killed)
        int exitCode = -1;       // valid when finished
        std::string output;      // standard output
        std::string error;       // why it failed, for the log ("" on success); a tool that exits
                                 // with an error code adds the last line it wrote to standard error
        bool ok() const { return finished && exitCode == 0; }
    };

    // "netsh" / "netsh.exe" / "C:\Windows\System32\netsh.exe" → "<Tools_Dir>/netsh".
    static std::string programPath(std::string_view name);

    // Runs the command text (its first word names the tool). Output and errors are captured.
    static Result run(std::string_view commandText, std::chrono::milliseconds timeout = kDefaultTimeout,
                      const ChildProcess::Options& options = captured());
    // Runs the tool with the arguments as they are.
    static Result run(std::string_view tool, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout = kDefaultTimeout,
                      const ChildProcess::Options& options = captured());

    // argv for the command text: the program file, then the arguments. Empty for an empty text.
    static std::vector<std::string> argvOf(std::string_view commandText);

    static ChildProcess::Options captured();
};

}  // namespace platform
