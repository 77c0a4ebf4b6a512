/*
 * Splits one command line string into words by Windows-style quoting rules. The program name comes
 * first and is read with simpler rules, then a loop collects the remaining words, tracking
 * backslashes and quotes as it goes. Blank text gives an empty list.
 */
#include "platform/CommandLine.h"

namespace platform {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> splitCommandLine(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && isBlank(text[i])) ++i;
    if (i >= n) return words;

    // The program name: no backslash rules.
    std::string word;
    if (text[i] == '"') {
        ++i;
        while (i < n && text[i] != '"') word += text[i++];
        if (i < n) ++i;  // the closing quote
    } else {
        while (i < n && !isBlank(text[i])) word += text[i++];
    }
    words.push_back(std::move(word));

    while (true) {
        while (i < n && isBlank(text[i])) ++i;
        if (i >= n) break;
        // Also brings the string back to a known state after the move above.
        word.clear();
        size_t backslashes = 0;
        int quotes = 0;  // 0: outside quotes; 1: inside; 2: just closed (a following quote is literal)
        while (i < n) {
            char c = text[i];
            if (isBlank(c) && quotes == 0) break;
            if (c == '\\') {
                word += c;
                ++backslashes;
                ++i;
                continue;
            }
            if (c == '"') {
                // Backslashes count as escapes just before a quote: half of them stay, and an odd
                // one makes the quote literal. Two before a quote leave one and the quote opens or
                // closes; three leave one plus a literal quote.
                if (backslashes % 2 == 0) {
                    word.resize(word.size() - backslashes / 2);
                    ++quotes;
                } else {
                    word.resize(word.size() - backslashes / 2 - 1);
                    word += '"';
                }
                ++i;
                backslashes = 0;
                // A run of quotes: every third one is a literal quote.
                while (i < n && text[i] == '"') {
                    if (++quotes == 3) {
                        word += '"';
                        quotes = 0;
                    }
                    ++i;
                }
                if (quotes == 2) quotes = 0;
                continue;
            }
            word += c;
            backslashes = 0;
            ++i;
        }
        // Pushed even when empty, so a pair of quotes standing alone is an empty argument.
        words.push_back(word);
    }
    return words;
}

}  // namespace platform
