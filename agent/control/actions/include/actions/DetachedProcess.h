#pragma once
// Starts a program that the agent does not wait for (the updater, the BIOS flash tool, taskkill
// after a clock change): it may run on after the agent has ended; while the agent lives it is
// reaped on the main loop when it ends, and `onExit` (if any) runs there with its exit code
// (128 + signal when killed). Never through a shell.

#include <platform/ChildProcess.h>

#include <functional>
#include <string>
#include <vector>

// True when the program started; `error` says why not.
bool startDetached(const std::vector<std::string>& argv, std::string& error,
                   const platform::ChildProcess::Options& options = {},
                   std::function<void(int exitCode)> onExit = {});
