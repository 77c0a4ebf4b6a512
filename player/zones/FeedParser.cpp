/*
 * Takes a feed from raw bytes to joined titles in a fixed order: encoding to UTF-8, named entities
 * to numeric ones, XML parsing, then a walk over the entries. The root element decides which node
 * holds the entries and what they are called. A failure before the document is loaded leaves the
 * result at its defaults, while an unfamiliar root still reports its name with empty text.
 */
#include "FeedParser.h"

#include "CXml.h"
#include "CXmlNode.h"
#include "FeedEncoding.h"
#include "FeedEntities.h"
#include "FeedTitle.h"
#include "XmlText.h"

#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr const char* kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Compares the namespace addresses, not the prefixes; two nodes without a namespace count as the
// same.
bool sameNamespace(const xmlNode* a, const xmlNode* b)
{
    const xmlChar* left = a->ns ? a->ns->href : nullptr;
    const xmlChar* right = b->ns ? b->ns->href : nullptr;
    if (!left || !right)
        return left == right;
    return std::strcmp(reinterpret_cast<const char*>(left), reinterpret_cast<const char*>(right)) == 0;
}

bool named(const xmlNode* node, const char* localName)
{
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), localName) == 0;
}

bool inRdf(const xmlNode* node)
{
    return node->ns && std::strcmp(reinterpret_cast<const char*>(node->ns->href), kRdfNamespace) == 0;
}

// The first child of this local name in the namespace of `kin`.
const xmlNode* childLike(const xmlNode* parent, const char* localName, const xmlNode* kin)
{
    for (const xmlNode* child = parent->children; child; child = child->next)
        if (named(child, localName) && sameNamespace(child, kin))
            return child;
    return nullptr;
}

}  // namespace

FeedParser::Result FeedParser::parse(const std::string& document, const std::string& separator,
                                     const std::string& contentType)
{
    Result result;
    const std::optional<std::string> text = FeedEncoding::toUtf8(document, contentType);
    if (!text)
        return result;
    CXml xml;
    if (!xml.LoadXml(FeedEntities::toNumeric(*text), "feed"))
        return result;
    result.loaded = true;
    std::unique_ptr<CXmlNode> rootNode = xml.GetRoot();
    const xmlNode* root = rootNode ? rootNode->raw() : nullptr;
    if (!root)
        return result;
    result.root = XmlText::qualifiedName(root);

    // The entries' parent and the namespace they share with it (RSS 1.0: any but RDF's own).
    const xmlNode* parent = nullptr;
    const char* entryName = nullptr;
    if (named(root, "RDF") && inRdf(root)) {
        parent = root;
        entryName = "item";
    } else if (named(root, "rss")) {
        // An rss root without a channel leaves parent null, which ends with loaded set and no
        // text.
        parent = childLike(root, "channel", root);
        entryName = "item";
    } else if (named(root, "feed")) {
        parent = root;
        entryName = "entry";
    }
    if (!parent)
        return result;
    // In RSS 1.0 the root belongs to RDF but its items do not, so the usual test against the
    // parent's namespace would reject all of them.
    const bool rdf = parent == root && inRdf(root);
    for (const xmlNode* entry = parent->children; entry; entry = entry->next) {
        if (!named(entry, entryName) || (rdf ? inRdf(entry) : !sameNamespace(entry, parent)))
            continue;
        // The title is matched against its entry's namespace, which in RSS 1.0 differs from the
        // root's.
        const xmlNode* title = childLike(entry, "title", entry);
        if (!title)
            continue;
        result.text += FeedTitle::text(title);
        // An entry whose title is empty still adds its separator, so "A", "" and "B" keep two
        // separators between A and B.
        result.text += separator;
    }
    // Takes off the last separator. Text that is not empty ends with one, so the subtraction
    // cannot go below zero.
    if (!result.text.empty())
        result.text.resize(result.text.size() - separator.size());
    return result;
}

// A blank is only remembered and is written before the next visible character, so " a \n b " gives
// "a b" and a trailing run is dropped. Other Unicode spaces, such as the no-break space, are kept.
std::string FeedParser::oneLine(const std::string& text)
{
    std::string line;
    bool blank = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space) {
            blank = !line.empty();
            continue;
        }
        if (blank)
            line += ' ';
        blank = false;
        line += c;
    }
    return line;
}
