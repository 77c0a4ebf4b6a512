#pragma once
// Helpers for the document tests: a temporary folder with files written into it, and the lines
// the player logged while a piece of code ran.

#include <functional>
#include <string>
#include <vector>

namespace doctest_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // Writes the bytes to path()/name (sub-folders are created) and answers the full path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
};

// Runs `action` and answers what it wrote to standard error (the player's debug log).
std::string captureLog(const std::function<void()>& action);

// Runs a program of the build (VITREL_BIN_DIR) with the arguments; its standard output and exit code.
struct ProgramResult {
    int exitCode = -1;
    std::string output;
};
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments);

// True when some line of the log contains the text.
bool logHas(const std::string& log, const std::string& text);

}  // namespace doctest_support
