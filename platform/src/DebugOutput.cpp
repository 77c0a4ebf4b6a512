#include "platform/DebugOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform {

void writeDebugOutput(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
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
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    std::string text(buffer.data(), static_cast<size_t>(needed));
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
