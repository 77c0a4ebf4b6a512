#include "CUIClientGate.h"

#include "CUILineBuffer.h"

#include <algorithm>
#include <cctype>

namespace {

// RFC 9110 token characters, of which a method is made.
bool isTokenChar(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

bool CUIClientGate::isHttpLine(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (startsWithNoCase(line, "host:") || startsWithNoCase(line, "origin:")) return true;

    size_t methodEnd = 0;
    while (methodEnd < line.size() && isTokenChar(static_cast<unsigned char>(line[methodEnd]))) ++methodEnd;
    if (methodEnd == 0 || methodEnd >= line.size() || line[methodEnd] != ' ') return false;
    std::string_view rest = line.substr(methodEnd);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    size_t targetEnd = rest.find(' ');
    if (targetEnd == 0 || targetEnd == std::string_view::npos) return false;
    rest.remove_prefix(targetEnd);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    return startsWithNoCase(rest, "HTTP/");
}

CUIClientGate::Verdict CUIClientGate::take(std::string_view text) {
    if (m_verdict != Verdict::Undecided) return m_verdict;
    m_held.append(text);
    for (;;) {
        size_t end = m_held.find('\n');
        size_t length = end == std::string::npos ? m_held.size() : end;
        if (length > CUILineBuffer::kMaxLineLength) {
            // No UI line is this long; an HTTP request line with a long target is.
            m_firstLine = m_held.substr(0, CUILineBuffer::kMaxLineLength);
            m_verdict = Verdict::Refused;
            return m_verdict;
        }
        if (end == std::string::npos) return m_verdict;  // the first line is not complete yet
        std::string_view line(m_held.data(), length);
        if (line.find_first_not_of('\r') == std::string_view::npos) {
            m_held.erase(0, end + 1);  // nothing to decide on, and nothing a command is made of
            continue;
        }
        m_firstLine = std::string(line.substr(0, line.find_last_not_of('\r') + 1));
        m_verdict = isHttpLine(line) ? Verdict::Refused : Verdict::UIClient;
        return m_verdict;
    }
}

std::string CUIClientGate::release() {
    std::string held;
    held.swap(m_held);
    return held;
}
