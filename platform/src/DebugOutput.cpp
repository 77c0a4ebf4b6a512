/*
 * Writes log text to standard error, with an optional local-time stamp where a line begins, and
 * formats printf-style text into strings. Two atomics shared by all threads hold whether stamps
 * are on and whether the last stamped write ended its line.
 */
#include "platform/DebugOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace platform {

namespace {

std::atomic<bool> g_stamps{false};
// Whether the last write ended its line, so that the next one begins a line (and gets a stamp).
std::atomic<bool> g_atLineStart{true};

std::string stampNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[40];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // The milliseconds are cut, not rounded: 42,999,999 nanoseconds print as .042.
    std::snprintf(text + n, sizeof text - n, ".%03ld ", now.tv_nsec / 1000000);
    return text;
}

// The text with a stamp before it when it begins a line.
std::string stamped(std::string_view text) {
    // The text must not be empty, because back() needs a character; writeDebugOutput() checks that
    // first. Writing "a" and then "b\n" stamps just the first piece, as the second continues its
    // line.
    bool lineStart = g_atLineStart.exchange(text.back() == '\n');
    return lineStart ? stampNow() + std::string(text) : std::string(text);
}

}  // namespace

void stampDebugOutputLines(bool on) { g_stamps = on; }

void stampDebugOutputUnlessJournal() {
    const char* wanted = std::getenv("VITREL_LOG_STAMPS");
    if (wanted && (std::string_view(wanted) == "0" || std::string_view(wanted) == "1"))
        stampDebugOutputLines(*wanted == '1');
    else
        stampDebugOutputLines(!standardErrorIsJournal());
}

bool standardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat st {};
    // Child processes inherit the variable even when their standard error is redirected, so the
    // device and inode must match the descriptor itself.
    return ::fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

void writeDebugOutput(std::string_view original) {
    std::string withStamps;
    std::string_view text = original;
    if (g_stamps && !text.empty()) {
        withStamps = stamped(text);
        text = withStamps;
    }
    const char* p = text.data();
    size_t left = text.size();
    // write() may accept part of the text, so the rest is sent in further rounds.
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere to log a failure of the log itself
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string formatTextV(size_t maxBytes, const char* format, va_list args) {
    va_list copy;
    // The measuring pass consumes its argument list, so it works on a copy and leaves the original
    // for the real pass.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return {};
    // One byte more for the terminating NUL, which the returned string leaves out.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    std::string text(buffer.data(), static_cast<size_t>(needed));
    // A limit of 0 means no limit.
    if (maxBytes > 0 && text.size() > maxBytes) text.resize(maxBytes);
    return text;
}

std::string formatText(size_t maxBytes, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(maxBytes, format, args);
    va_end(args);
    return text;
}

}  // namespace platform
