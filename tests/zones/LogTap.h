#pragma once
// The player's log lines (standard error) of a test process, read while the test runs: standard
// error goes to a file from construction until destruction, and text() reads what came so far.
// (GoogleTest's capture gives the text only at its end; a test that waits for a line needs it
// before.)

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

class LogTap {
public:
    LogTap()
    {
        char name[] = "/tmp/vitrel-log-XXXXXX";
        m_fd = mkostemp(name, O_CLOEXEC);
        m_path = name;
        fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_fd, STDERR_FILENO);
    }
    ~LogTap()
    {
        fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        close(m_fd);
        unlink(m_path.c_str());
    }
    LogTap(const LogTap&) = delete;
    LogTap& operator=(const LogTap&) = delete;

    std::string text() const
    {
        std::ifstream in(m_path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool has(const std::string& line) const { return text().find(line) != std::string::npos; }
    size_t count(const std::string& line) const
    {
        const std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
            ++n;
        return n;
    }

private:
    std::string m_path;
    int m_fd = -1;
    int m_saved = -1;
};
