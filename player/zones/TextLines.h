#pragma once
// The lines of a text content: ";nl;" separates them, and a text of exactly ";skeep;" has none
// (the zone shows only its frame). A zone holds at most kMaxLines lines; further pieces are
// dropped, so a text with more separators shows its first kMaxLines lines.

#include <string>
#include <vector>

class TextLines {
public:
    static constexpr size_t kMaxLines = 250;
    static constexpr const char* kSkip = ";skeep;";
    static constexpr const char* kNewLine = ";nl;";

    // The lines of `text` (one line for a text without separators, an empty last line for a
    // text that ends with one); none for ";skeep;". `dropped` counts the pieces left out.
    static std::vector<std::string> split(const std::string& text, size_t* dropped = nullptr);
    static bool isSkip(const std::string& text) { return text == kSkip; }
    // A delimiter as the zones put it between parts: the document's text without its first and
    // its last character (one or two characters give nothing).
    static std::string innerDelimiter(const std::string& delimiter);
};
