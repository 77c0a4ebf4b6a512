/*
 * Sorts incoming bytes one at a time into echo, line end or answer text, with state that carries
 * over from one Feed() to the next. When an end mark arrives, Complete() cuts off leading noise,
 * empties the pending text and appends the answer to the list that Feed() returns. The state
 * belongs to one stream and has no lock, so reads must be fed in order by one thread.
 */
#include "control/CAckFramer.h"

#include "AgentLog.h"
#include "control/PrintableText.h"

#include <cctype>

namespace {

constexpr size_t kEchoLength = 9;  // "mc 01 ff\r"

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "<letter> <hex><hex> OK" or "... NG" at `pos`: where an acknowledgement begins.
bool isAckHeader(const std::string& text, size_t pos) {
    if (pos + 7 > text.size()) return false;
    const char* p = text.data() + pos;
    if (p[0] == ' ' || p[1] != ' ' || !isHex(p[2]) || !isHex(p[3]) || p[4] != ' ') return false;
    return (p[5] == 'O' && p[6] == 'K') || (p[5] == 'N' && p[6] == 'G');
}

// Drops what stands before the last answer header ahead of any IC data: the rest of an answer
// whose end was lost, or noise on the line. Without a header the text is left as it is.
std::string trimToLastHeader(const std::string& text) {
    // The search runs backwards from the first "<", so data that looks like a header is not taken
    // for one. In "a 01 OKa 01 OK05x" the header at index 7 wins and "a 01 OK05x" remains.
    size_t limit = text.find('<');
    if (limit == std::string::npos) limit = text.size();
    for (size_t pos = limit; pos-- > 0;) {
        if (isAckHeader(text, pos)) {
            if (pos > 0) agentLog(AgentTag::Perivox, "[CHECK]\tdropped before serial answer: %s", printableText(text.substr(0, pos)).c_str());
            return text.substr(pos);
        }
    }
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

}  // namespace

std::vector<std::string> CAckFramer::Feed(std::string_view read) {
    std::vector<std::string> acks;
    for (size_t i = 0; i < read.size(); ++i) {
        char c = read[i];
        if (m_nEchoLeft > 0) {
            --m_nEchoLeft;
            if (c == '\r') m_nEchoLeft = 0;
            continue;
        }
        if (!m_bLongAnswer && c == 'm' && read.substr(i, 3) == "mc ") {
            // The "m" is dropped here, which leaves 8 of the 9 characters; a "\r" ends the echo
            // sooner.
            m_nEchoLeft = kEchoLength - 1;
            continue;
        }
        // The flag outlives the read, so an "x" that comes first in the next read is still
        // dropped. Any other character clears the flag and is handled as usual.
        if (m_bSwallowX) {
            m_bSwallowX = false;
            if (c == 'x') continue;
        }
        if (c == '\r' || c == '\n') continue;

        m_strPending += c;
        if (c == '<') {
            m_bLongAnswer = true;
        } else if (c == '>' && m_bLongAnswer) {
            m_bLongAnswer = false;
            m_bSwallowX = true;
            Complete(acks, true);
        } else if (c == 'x' && !m_bLongAnswer) {
            Complete(acks, false);
        }

        if (m_strPending.size() > kMaxPending) {
            agentLog(AgentTag::Perivox, "[ERROR]\tserial answer without end, %zu bytes dropped", m_strPending.size() - kKeepOnOverflow);
            m_strPending.erase(0, m_strPending.size() - kKeepOnOverflow);
            // If the "<" was in the dropped part, the long answer is given up; otherwise each
            // following "x" would count as data and no short answer could complete before the next
            // ">".
            if (m_strPending.find('<') == std::string::npos) m_bLongAnswer = false;
        }
    }
    return acks;
}

void CAckFramer::Complete(std::vector<std::string>& acks, bool icData) {
    std::string ack = trimToLastHeader(m_strPending);
    m_strPending.clear();
    // Completion came at ">", before the closing "x" was read, so it is added here to give both
    // kinds of answer the same ending.
    if (icData) ack += 'x';
    if (ack.empty() || ack == "x") return;  // a stray "x" completes nothing
    std::string shown = printableText(ack);
    if (icData && acks.empty()) agentLog(AgentTag::Perivox, "[CHECK] Full Ack Message1 : %s", shown.c_str());
    else if (icData) agentLog(AgentTag::Perivox, "[CHECK] Full Ack Message2 : %s", shown.c_str());
    else if (acks.empty()) agentLog(AgentTag::Perivox, "[CHECK] Full Ack Message3: %s", shown.c_str());
    else agentLog(AgentTag::Perivox, "[CHECK] Full Ack Message4 : %s", shown.c_str());
    acks.push_back(std::move(ack));
}
