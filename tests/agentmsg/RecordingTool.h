#pragma once
// Stand-ins for outside programs in a test's temporary folders: each run appends one line
// "arg1|arg2|..." (argv[0] left out) to <file>.log and ends with the given exit code; it may sleep
// first (or, with recordBeforeSleeping, after recording: a slow tool that has visibly started).

#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

inline void writeRecordingTool(const std::string& program, int exitCode = 0, double sleepSeconds = 0,
                               bool recordBeforeSleeping = false) {
    std::string sleep = sleepSeconds > 0 ? "sleep " + std::to_string(sleepSeconds) + "\n" : "";
    std::ofstream out(program);
    out << "#!/bin/sh\n"
        << (recordBeforeSleeping ? "" : sleep)
        << "line=\"\"; sep=\"\"\n"
        << "for a in \"$@\"; do line=\"$line$sep$a\"; sep=\"|\"; done\n"
        << "printf '%s\\n' \"$line\" >> \"$0.log\"\n"
        << (recordBeforeSleeping ? sleep : "")
        << "exit " << exitCode << "\n";
    out.close();
    ::chmod(program.c_str(), 0755);
}

inline std::vector<std::string> recordedRuns(const std::string& program) {
    std::vector<std::string> lines;
    std::ifstream in(program + ".log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
