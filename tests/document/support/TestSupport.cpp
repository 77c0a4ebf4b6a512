/*
 * Implements the helpers that give document tests a scratch folder, the text written to standard
 * error and the result of a child program. TempDir owns its folder from construction to
 * destruction, so paths it hands out are good only while it lives.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace doctest_support {

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so it needs this writable string, which
    // then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vitrel-doc-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::filesystem::path full = std::filesystem::path(m_path) / name;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

std::string captureLog(const std::function<void()>& action)
{
    // Googletest allows one stderr capture at a time, so the action must not start another.
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    const char* binDir = std::getenv("VITREL_BIN_DIR");
    std::string path = std::string(binDir != nullptr ? binDir : ".") + "/" + program;
    std::vector<char*> argv;
    argv.push_back(path.data());
    // argv keeps pointers into these strings, so the vector must not change or go away before
    // execv.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec shuts both original pipe ends in the new program; the copy made by dup2 does
    // not inherit the flag and stays open as its standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDERR_FILENO);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ProgramResult result;
    char buffer[4096];
    ssize_t n;
    // Reading to the end comes before waitpid, since a child with more output than the pipe holds
    // would otherwise block forever. The end is seen only because the parent closed its own write
    // end.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // A failed fork or a child ended by a signal leaves -1; a program that could not be started
    // gives 127.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

bool logHas(const std::string& log, const std::string& text)
{
    return log.find(text) != std::string::npos;
}

}  // namespace doctest_support
