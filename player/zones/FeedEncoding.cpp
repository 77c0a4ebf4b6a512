/*
 * Turns bytes of uncertain encoding into UTF-8 by trying encodings in order of how strong the
 * evidence is. toUtf8() trusts a byte order mark alone, then the pattern of zero bytes, and
 * otherwise walks a list of named and guessed encodings until convert() accepts one. Whatever
 * succeeds passes through withoutDeclaration(), because a declaration that still named the old
 * encoding would mislead the XML parser.
 */
#include "FeedEncoding.h"

#include <glib.h>

#include <vector>

namespace {

// substr() clamps to the text's length, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding a byte order mark names, and the mark's length.
std::string byteOrderMark(std::string_view bytes, size_t& length)
{
    // The marks that contain zero bytes need their length spelled out: a plain literal would end
    // at the first zero.
    struct Mark {
        std::string_view bytes;
        const char* encoding;
    };
    // UTF-32LE before UTF-16LE: their marks begin alike.
    static const Mark marks[] = {
        {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
        {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
        {"\xEF\xBB\xBF", "UTF-8"},
        {"\xFE\xFF", "UTF-16BE"},
        {"\xFF\xFE", "UTF-16LE"},
    };
    for (const Mark& mark : marks)
        if (startsWith(bytes, mark.bytes)) {
            length = mark.bytes.size();
            return mark.encoding;
        }
    length = 0;
    return {};
}

// UTF-16 or UTF-32 without a mark, told by where the zero bytes of the first ASCII character lie.
std::string wideEncoding(std::string_view bytes)
{
    // For example, the UTF-16LE bytes 3C 00 3F 00 have zeros at 1 and 3 only, while UTF-32LE 3C 00
    // 00 00 has them at 1, 2 and 3. Four bytes are needed to tell these apart.
    if (bytes.size() < 4)
        return {};
    const auto zero = [&](size_t i) { return bytes[i] == '\0'; };
    if (zero(0) && zero(1) && zero(2) && !zero(3))
        return "UTF-32BE";
    if (!zero(0) && zero(1) && zero(2) && zero(3))
        return "UTF-32LE";
    if (zero(0) && !zero(1) && zero(2) && !zero(3))
        return "UTF-16BE";
    if (!zero(0) && zero(1) && !zero(2) && zero(3))
        return "UTF-16LE";
    return {};
}

// None means that the bytes do not fit the encoding or that the converter does not know its name;
// the caller then moves on to its next candidate. UTF-8 is only checked, not converted.
std::optional<std::string> convert(std::string_view bytes, const std::string& encoding)
{
    if (g_ascii_strcasecmp(encoding.c_str(), "UTF-8") == 0 || g_ascii_strcasecmp(encoding.c_str(), "UTF8") == 0) {
        if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
            return std::nullopt;
        return std::string(bytes);
    }
    gsize written = 0;
    GError* error = nullptr;
    gchar* text = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", encoding.c_str(), nullptr,
                            &written, &error);
    if (!text) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string result(text, written);
    g_free(text);
    return result;
}

// The text from its first markup on, without an XML declaration (the text is UTF-8 now).
std::string withoutDeclaration(std::string text)
{
    if (startsWith(text, "\xEF\xBB\xBF"))
        text.erase(0, 3);
    size_t start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    // Leading blanks go only when markup follows; other text keeps them.
    if (start < text.size() && text[start] == '<')
        text.erase(0, start);
    // The sixth character is checked so that an xml-stylesheet instruction is not taken for the
    // declaration. Without a closing mark nothing is removed.
    if (startsWith(text, "<?xml") && text.size() > 5 && (isBlank(text[5]) || text[5] == '?')) {
        const size_t end = text.find("?>");
        if (end != std::string::npos)
            text.erase(0, end + 2);
    }
    return text;
}

}  // namespace

// The search runs on a lower-case copy of equal length, so the position also fits the original,
// from which the value is taken with its case kept: Charset="Shift_JIS" gives Shift_JIS.
std::string FeedEncoding::headerCharset(std::string_view contentType)
{
    std::string lower(contentType);
    for (char& c : lower)
        c = g_ascii_tolower(c);
    size_t at = lower.find("charset=");
    if (at == std::string::npos)
        return {};
    at += 8;
    std::string charset;
    const bool quoted = at < lower.size() && lower[at] == '"';
    if (quoted)
        ++at;
    for (; at < contentType.size(); ++at) {
        const char c = contentType[at];
        if (c == ';' || c == '"' || isBlank(c))
            break;
        charset += c;
    }
    return charset;
}

std::string FeedEncoding::declaredEncoding(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    text.remove_prefix(start);
    if (!startsWith(text, "<?xml"))
        return {};
    // If the declaration is never closed, find() gives npos and the whole text is searched.
    const std::string_view declaration = text.substr(0, text.find("?>"));
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at += 8;
    while (at < declaration.size() && (isBlank(declaration[at]) || declaration[at] == '='))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const char quote = declaration[at++];
    // The value must end with the same kind of quote that opened it.
    const size_t end = declaration.find(quote, at);
    if (end == std::string_view::npos)
        return {};
    return std::string(declaration.substr(at, end - at));
}

std::optional<std::string> FeedEncoding::toUtf8(std::string_view body, std::string_view contentType)
{
    size_t markLength = 0;
    const std::string marked = byteOrderMark(body, markLength);
    if (!marked.empty()) {
        // A mark says what the bytes are; nothing else is tried.
        std::optional<std::string> text = convert(body.substr(markLength), marked);
        return text ? std::optional<std::string>(withoutDeclaration(std::move(*text))) : std::nullopt;
    }
    std::vector<std::string> candidates;
    if (std::string wide = wideEncoding(body); !wide.empty()) {
        // Zero bytes settle the matter: a declaration could not be read as ASCII here, and a
        // single-byte guess would accept the zeros as characters.
        candidates.push_back(wide);
    } else {
        // What the document says first, then the server; then what the bytes allow.
        for (const std::string& named : {declaredEncoding(body), headerCharset(contentType)})
            if (!named.empty())
                candidates.push_back(named);
        // The order runs from strict to lenient. ISO-8859-1 gives every byte a meaning, so a guess
        // placed after it would not be reached.
        for (const char* guess : {"UTF-8", "SHIFT_JIS", "WINDOWS-1252", "ISO-8859-1"})
            candidates.push_back(guess);
    }
    // A wrong name costs only one failed conversion. Text declared as UTF-8 with the byte E9
    // before a blank fails as UTF-8 and as Shift_JIS, then becomes "é" as windows-1252.
    for (const std::string& encoding : candidates)
        if (std::optional<std::string> text = convert(body, encoding))
            return withoutDeclaration(std::move(*text));
    return std::nullopt;
}
