/*
 * Joins received chunks into whole lines, carrying an unfinished one over in m_buffer to the next
 * append(). With "MenuSh" pending, the chunk "owUp\nLT" returns "MenuShowUp" and leaves "LT"
 * pending.
 */
#include "CUILineBuffer.h"

#include "AgentLog.h"

std::vector<std::string> CUILineBuffer::append(std::string_view chunk) {
    size_t nul = chunk.find('\0');
    if (nul != std::string_view::npos) chunk = chunk.substr(0, nul);

    std::vector<std::string> lines;
    while (!chunk.empty()) {
        size_t end = chunk.find('\n');
        std::string_view piece = chunk.substr(0, end);
        if (m_discarding) {
            if (end == std::string_view::npos) return lines;
            m_discarding = false;
        } else if (m_buffer.size() + piece.size() > kMaxLineLength) {
            agentLog(AgentTag::Perivox, "[ERROR]\tUI line longer than %zu bytes is refused", kMaxLineLength);
            m_buffer.clear();
            if (end == std::string_view::npos) {
                m_discarding = true;
                return lines;
            }
        } else {
            m_buffer.append(piece);
            if (end == std::string_view::npos) return lines;
            if (!m_buffer.empty()) lines.push_back(m_buffer);
            m_buffer.clear();
        }
        // Every path without a "\n" has returned above, so end is a real index here; npos + 1
        // would wrap to 0 and the loop would never end.
        chunk.remove_prefix(end + 1);
    }
    return lines;
}

void CUILineBuffer::reset() {
    m_buffer.clear();
    m_discarding = false;
}
