#pragma once
// One line in the player's log for each load of web content that is refused, so that a page
// that tries again and again in a loop does not flood the log: at most kLines lines in each
// window of kWindowSeconds; the refusals left out are counted, and the count is logged before the
// next line that goes out. Called on the main thread and on the web guard's connection thread.

#include <cstdint>
#include <mutex>
#include <string>

class RefusalLog {
public:
    static constexpr int kLines = 20;
    static constexpr int64_t kWindowSeconds = 10;

    static RefusalLog& shared();

    // Logs " : <what> refused (<why>): <subject>" ("Web request", "http://127.0.0.1:6951/x").
    void refused(const std::string& what, const std::string& why, const std::string& subject);
    // The same, at a time of the caller's (microseconds of the monotonic clock).
    void refusedAt(int64_t nowUs, const std::string& what, const std::string& why, const std::string& subject);

private:
    std::mutex m_lock;
    int64_t m_windowStartUs = 0;
    int m_linesInWindow = 0;
    unsigned m_left = 0;
    bool m_started = false;
};
