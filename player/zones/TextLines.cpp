/*
 * Cuts a text into its lines in one pass over the separators, and trims a delimiter by whole UTF-8
 * characters.
 */
#include "TextLines.h"

#include <cstring>

std::vector<std::string> TextLines::split(const std::string& text, size_t* dropped)
{
    std::vector<std::string> lines;
    size_t extra = 0;
    if (!isSkip(text)) {
        const size_t separator = std::strlen(kNewLine);
        size_t from = 0;
        for (;;) {
            const size_t at = text.find(kNewLine, from);
            const std::string piece = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
            // The scan goes on past the limit only to count: 253 pieces give 250 lines and 3
            // dropped.
            if (lines.size() < kMaxLines)
                lines.push_back(piece);
            else
                ++extra;
            if (at == std::string::npos)
                break;
            from = at + separator;
        }
    }
    if (dropped)
        *dropped = extra;
    return lines;
}

std::string TextLines::innerDelimiter(const std::string& delimiter)
{
    // Characters, not bytes: the delimiter may be any UTF-8 text.
    auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    if (delimiter.empty())
        return {};
    // Both ends step over continuation bytes. In "«-»", five bytes long, begin stops at 2 and end
    // at 3, which leaves "-". For a single character begin ends up past end, and the result is
    // empty.
    size_t begin = 1;
    while (begin < delimiter.size() && isContinuation(delimiter[begin]))
        ++begin;
    size_t end = delimiter.size() - 1;
    while (end > 0 && isContinuation(delimiter[end]))
        --end;
    return begin < end ? delimiter.substr(begin, end - begin) : std::string();
}
