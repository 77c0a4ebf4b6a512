#pragma once
// Runs a program in a folder and collects its output and exit status (test helper).

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1000;   // the exit status byte, or -1000 when it did not exit normally
    std::string out;
    std::string err;

    static ProgramRun run(const std::vector<std::string>& argv, const std::string& workingDir);
};

// Small file helpers for the tests.
std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& data);
std::string makeTempFolder();
void removeTree(const std::string& path);
std::string binPath(const std::string& program);
