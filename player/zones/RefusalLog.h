#pragma once
// One line in the player's log for each load of web content that is refused, so that a page
// that tries again and again in a loop does not flood the log: each source of refusals (a view,
// the connection check) gets at most kLines lines in each window of kWindowSeconds; the refusals
// left out are counted, and the count is logged before that source's next line. One page's storm
// hides nothing of another's. Called on the main thread and on the web guard's connection thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class RefusalLog {
public:
    static constexpr int kLines = 20;
    static constexpr int64_t kWindowSeconds = 10;

    static RefusalLog& shared();

    // Logs " : <what> refused (<why>): <subject>" ("Web request", "http://127.0.0.1:6951/x")
    // within the budget of `source`.
    void refused(const void* source, const std::string& what, const std::string& why, const std::string& subject);
    // The same, at a time of the caller's (microseconds of the monotonic clock).
    void refusedAt(int64_t nowUs, const void* source, const std::string& what, const std::string& why,
                   const std::string& subject);

private:
    struct Budget {
        int64_t windowStartUs = 0;
        int lines = 0;
        unsigned left = 0;
    };

    std::mutex m_lock;
    std::map<const void*, Budget> m_budgets;
};
