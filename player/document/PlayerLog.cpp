#include "PlayerLog.h"

#include <platform/DebugOutput.h>

#include <cstdarg>

CString g_szLogPrefix;

namespace {

// The message part of a line is kept below 1,024 characters; a cut never splits a UTF-8 sequence.
constexpr size_t kMaxMessage = 1023;

void cutUtf8(std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

}  // namespace

void writeDebugLog(const CString& prefix, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string body = platform::formatTextV(5200, format, args);
    va_end(args);

    // The prefix is placed beside the formatted text, never inside the format.
    std::string message = "[CH_PLAYER] " + prefix + body;
    cutUtf8(message, kMaxMessage);
    platform::writeDebugOutput("[Lumora] " + message + "\n");
}
