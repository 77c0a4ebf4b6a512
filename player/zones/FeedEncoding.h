#pragma once
// A feed's bytes as UTF-8 XML text, for feeds whose encoding their XML declaration does not give
// truthfully: a byte order mark, a charset given only in the HTTP Content-Type, UTF-16 or UTF-32
// without a mark, or undeclared bytes that are not UTF-8 (Shift_JIS, windows-1252, Latin-1). The
// text handed back carries no mark, no blank before its first markup and no XML declaration, so
// the parser reads it as the UTF-8 it now is.

#include <optional>
#include <string>
#include <string_view>

class FeedEncoding {
public:
    // None when no candidate encoding turns the bytes into text.
    static std::optional<std::string> toUtf8(std::string_view body, std::string_view contentType);

    // The charset parameter of a Content-Type header ("" when there is none).
    static std::string headerCharset(std::string_view contentType);
    // The encoding named by a leading XML declaration read as ASCII ("" when there is none).
    static std::string declaredEncoding(std::string_view text);
};
