/*
 * Reduces a title element to plain text on one line. text() reads the type and mode attributes,
 * decodes base64 if asked, and then decides whether the value is already text or still HTML
 * source. HTML goes through fromHtml(), which parses it and gathers the visible text with
 * collectText(). Both ways end in FeedParser::oneLine(), so the helpers may add blanks freely.
 */
#include "FeedTitle.h"

#include "FeedParser.h"
#include "XmlText.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <glib.h>

#include <climits>
#include <cstring>

namespace {

bool equals(const std::string& a, const char* b)
{
    return g_ascii_strcasecmp(a.c_str(), b) == 0;
}

// Looks at direct children only; one element is enough to show that the markup was not written as
// text.
bool hasChildElements(const xmlNode* node)
{
    for (const xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return true;
    return false;
}

// Elements that end a line or a block where HTML shows a break: their neighbours are kept apart.
bool separates(const xmlNode* element)
{
    static const char* const names[] = {"br", "p", "div", "li", "tr", "td", "th", "h1", "h2", "h3", "h4",
                                        "h5", "h6", "blockquote", "ul", "ol", "table", "hr", "dd", "dt"};
    for (const char* name : names)
        if (g_ascii_strcasecmp(reinterpret_cast<const char*>(element->name), name) == 0)
            return true;
    return false;
}

bool hidden(const xmlNode* element)
{
    const char* name = reinterpret_cast<const char*>(element->name);
    return g_ascii_strcasecmp(name, "script") == 0 || g_ascii_strcasecmp(name, "style") == 0;
}

// Walks a node and its following siblings in document order, going down into each element. Two
// paragraphs "a" and "b" give " a  b ", later "a b", while a bold "b" right after "a" gives "ab".
void collectText(const xmlNode* node, std::string& text)
{
    for (const xmlNode* child = node; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content)
                text += reinterpret_cast<const char*>(child->content);
        } else if (child->type == XML_ELEMENT_NODE && !hidden(child)) {
            const bool apart = separates(child);
            if (apart)
                text += ' ';
            collectText(child->children, text);
            if (apart)
                text += ' ';
        }
    }
}

// Decoded base64 can hold any bytes; invalid sequences are replaced, since the later steps expect
// UTF-8.
std::string validUtf8(const std::string& bytes)
{
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

}  // namespace

std::string FeedTitle::fromHtml(const std::string& html)
{
    // The parser takes its length as an int, so a larger size could not be passed on correctly.
    if (html.empty() || html.size() > static_cast<size_t>(INT_MAX))
        return {};
    // No network, no messages; broken markup is read as a browser would rather than refused.
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER);
    // Without a tree the source itself is shown, tags included, rather than nothing.
    if (!doc)
        return FeedParser::oneLine(html);
    std::string text;
    collectText(doc->children, text);
    xmlFreeDoc(doc);
    return FeedParser::oneLine(text);
}

std::string FeedTitle::text(const xmlNode* title)
{
    if (!title)
        return {};
    const std::string type = XmlText::attribute(title, "type");
    const std::string mode = XmlText::attribute(title, "mode");
    std::string value = XmlText::nodeText(title);
    // Decoding comes before the choice below, which needs the real characters.
    if (equals(mode, "base64")) {
        gsize length = 0;
        guchar* bytes = g_base64_decode(value.c_str(), &length);
        value = validUtf8(std::string(reinterpret_cast<const char*>(bytes), length));
        g_free(bytes);
    }
    const bool htmlType = equals(type, "html") || equals(type, "text/html");
    // Base64 counts as escaped, so its content is read as HTML unless the type says text or
    // text/plain. If neither attribute has a value tested here, the title is taken literally.
    const bool escaped = equals(mode, "escaped") || equals(mode, "base64");
    // Markup written as elements (xhtml, or html in Atom 0.3's default mode "xml") is already
    // its text; markup written as text is read as HTML.
    if (!hasChildElements(title) && (htmlType || (escaped && !equals(type, "text") && !equals(type, "text/plain"))))
        return fromHtml(value);
    return FeedParser::oneLine(value);
}
