#pragma once
// Cuts the byte stream of the display line into acknowledgements.
//
// An acknowledgement is "<letter> <set ID> <OK|NG><data>x"; one that carries IC data holds it
// between "<" and ">" and ends in ">x" (an "x" inside the IC data does not end it). Answers arrive
// in pieces or several in one read; the framer keeps the unfinished start between reads.
// Command echoes ("mc 01 ff\r") and line ends are not part of any answer and are dropped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CAckFramer {
public:
    // An unfinished answer longer than this is garbage: only its last kKeepOnOverflow bytes
    // are kept, which is more than the longest real answer.
    static constexpr size_t kMaxPending = 8192;
    static constexpr size_t kKeepOnOverflow = 2048;

    // Takes one read; returns the acknowledgements it completes, in the order they arrived.
    std::vector<std::string> Feed(std::string_view read);

    const std::string& pending() const { return m_strPending; }
    bool longAnswer() const { return m_bLongAnswer; }

private:
    void Complete(std::vector<std::string>& acks, bool icData);

    std::string m_strPending;    // the start of an answer whose end has not arrived yet
    bool m_bLongAnswer = false;  // inside the "<...>" of an IC-data answer
    bool m_bSwallowX = false;    // the "x" right after ">" belongs to the answer just delivered
    size_t m_nEchoLeft = 0;      // characters of a command echo still to drop
};
