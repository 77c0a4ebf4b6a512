/*
 * Copies the text in one pass from left to right, replacing a reference only when the HTML table
 * knows its name. Verbatim sections are copied whole, and whatever is not recognised goes through
 * one character at a time, so input without known names comes out unchanged.
 */
#include "FeedEntities.h"

#include <libxml/HTMLparser.h>

#include <glib.h>

namespace {

// Bounds the scan after each "&"; a longer run of letters finds no ";" where it stops and stays as
// text.
constexpr size_t kLongestName = 32;

bool predefinedInXml(std::string_view name)
{
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// Markup whose text is not parsed for references: it is copied up to its end as it is.
struct Verbatim {
    std::string_view open;
    std::string_view close;
};
constexpr Verbatim kVerbatim[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};

}  // namespace

std::string FeedEntities::toNumeric(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            bool copied = false;
            for (const Verbatim& v : kVerbatim) {
                if (text.substr(i, v.open.size()) != v.open)
                    continue;
                // The search starts behind the opening, so its own dashes cannot close a comment.
                // An unclosed section runs to the end of the text.
                const size_t end = text.find(v.close, i + v.open.size());
                const size_t stop = end == std::string_view::npos ? text.size() : end + v.close.size();
                out.append(text.substr(i, stop - i));
                i = stop;
                copied = true;
                break;
            }
            if (!copied)
                out += text[i++];
            continue;
        }
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        // "&name;" with a name of letters and digits, starting with a letter.
        size_t end = i + 1;
        while (end < text.size() && end - i <= kLongestName && g_ascii_isalnum(text[end]))
            ++end;
        const std::string name(text.substr(i + 1, end - i - 1));
        const htmlEntityDesc* entity = nullptr;
        if (end < text.size() && text[end] == ';' && !name.empty() && g_ascii_isalpha(name[0]) && !predefinedInXml(name))
            entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
        if (entity) {
            // "&nbsp;" becomes "&#160;", and i moves past the semicolon.
            out += "&#" + std::to_string(entity->value) + ";";
            i = end + 1;
        } else {
            // Only the "&" is copied; the name follows as ordinary text. So "&amp;nbsp;" stays
            // whole and is not resolved twice.
            out += c;
            ++i;
        }
    }
    return out;
}
