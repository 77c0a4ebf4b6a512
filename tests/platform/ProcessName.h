#pragma once
// Waits for a child to become a given program (its exec has happened), instead of a fixed pause.

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support {

// True once /proc/<pid>/comm reads `name`, false when it has not within `limit`.
inline bool waitForProgram(pid_t pid, const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string comm;
        std::ifstream(("/proc/" + std::to_string(pid) + "/comm").c_str()) >> comm;
        if (comm == name) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace testing_support
