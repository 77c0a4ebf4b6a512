#pragma once
// Starting the outside programs and waiting for their end: `RunAndWait` (the tools and the silent
// installer) and `createProcessAndWait` (the installer with its own interface, the reseal tool).
// A program named by a Windows name ("taskkill.exe", "c:\Windows\system32\fbreseal.exe") is the
// file of that name in the tools folder; an absolute Linux path is run as it is. The parameters
// are split as Windows splits a command line and passed as an argv vector, never to a shell.
// Every wait has a deadline; a program still running then is killed and counts as failed.

#include <chrono>
#include <string>
#include <vector>

namespace refitor {

struct RunResult {
    bool started = false;   // the program could be run
    bool finished = false;  // it ended by itself before the deadline
    int exitCode = -1;      // valid when finished
    bool succeeded() const { return finished && exitCode == 0; }
};

class ProcessRunner {
public:
    static constexpr std::chrono::minutes kToolDeadline{10};
    static constexpr std::chrono::minutes kInstallerDeadline{60};

    // Prints "[STATUS]\t<program> <parameters>", runs and waits, prints the exit code.
    static RunResult RunAndWait(const std::string& program, const std::string& parameters,
                                std::chrono::milliseconds deadline = kToolDeadline);
    // Prints "[STATUS]\t<application> <command line>"; the program's output goes to our console.
    static RunResult createProcessAndWait(const std::string& application, const std::string& commandLine,
                                          std::chrono::milliseconds deadline = kInstallerDeadline);

    // The program file: an absolute path as it is, else the tool of that name.
    static std::string programFile(const std::string& program);
    // The parameters of a command text, split as Windows splits them.
    static std::vector<std::string> argumentsOf(const std::string& parameters);
};

}  // namespace refitor
