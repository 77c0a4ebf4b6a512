#pragma once
// Cutting texts by characters without splitting a UTF-8 sequence.

#include <string>
#include <string_view>

namespace lumora {

// The first `maxChars` characters of the text (a character is one UTF-8 sequence or, in text
// that is not valid UTF-8, one stray byte).
std::string_view Utf8Head(std::string_view text, size_t maxChars);

// The longest head of at most `maxBytes` bytes that ends on a character boundary.
std::string_view Utf8HeadBytes(std::string_view text, size_t maxBytes);

// The text with every invalid byte written as U+FFFD, for log lines.
std::string Utf8Valid(std::string_view text);

}  // namespace lumora
