#pragma once
// Cuts the byte stream of the UI connection into command lines ("\n" ends a line; "\r" stays,
// the commands' substring tests don't mind it; empty lines are dropped). A line longer than
// kMaxLineLength is refused whole: it is logged and skipped up to its "\n", and never grows
// the buffer beyond the limit.

#include <string>
#include <string_view>
#include <vector>

class CUILineBuffer {
public:
    static constexpr size_t kMaxLineLength = 4096;

    // Adds received text (up to its first zero byte, as the sender's texts are C strings) and
    // returns the complete lines, in order.
    std::vector<std::string> append(std::string_view chunk);
    // Empties the buffer (before the server starts and for every new client).
    void reset();
    const std::string& pending() const { return m_buffer; }

private:
    std::string m_buffer;
    bool m_discarding = false;  // inside an over-long line: drop up to its "\n"
};
