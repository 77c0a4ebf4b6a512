#pragma once
// Runs one outside tool of the agent (program file in Tools_Dir) with its Windows command text,
// waits for it within a limit and logs the start and the outcome.

#include <chrono>
#include <string>

struct ToolRun {
    bool started = false;
    bool finished = false;   // false: it was still running at the limit and has been ended
    int exitCode = -1;
    std::string output;
    bool ok() const { return started && finished && exitCode == 0; }
};

// `tool` is the Windows file name ("netsh.exe"), `parameters` its parameter text. With `logLines`
// the start ("[STATUS]\t%s %s"), the end ("[STATUS]\t%s returned %d done!!(%d)") and a failed
// start ("[ERROR]\t%s returned %d.. return..") are logged.
ToolRun runAgentTool(const std::string& tool, const std::string& parameters, std::chrono::milliseconds limit,
                     bool logLines = true);
// True when the tool's program file is there and executable.
bool agentToolPresent(const std::string& tool);
