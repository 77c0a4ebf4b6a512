#pragma once
// Refitor's command line: the update road, the maintenance options, help and versions.

#include <string>
#include <vector>

namespace refitor {

class RefitorProgram {
public:
    static constexpr const char* kVersion = "V.13.12.16.4";

    RefitorProgram(int argc, char** argv);
    // The exit code.
    int run();

private:
    int dispatch();
    void printHelp();
    void printVersions();
    int commandLineNotCorrect();

    std::vector<std::string> m_argv;
};

}  // namespace refitor
