#pragma once
// The titles of a news feed as one line: the "title" of each entry of an RSS 1.0 (rdf:RDF), RSS
// 2.0 (rss/channel/item) or Atom (feed/entry) document, in document order, joined by a separator.
// Elements are known by their local name in the feed's own namespace, whatever prefix it uses; a
// title of another namespace (media:title, itunes:title) is never taken. Each title is read as a
// person reads it (FeedTitle). A feed that is a little broken is still read: its encoding is
// found from the bytes and the HTTP Content-Type (FeedEncoding) and HTML entity names become
// character references (FeedEntities); anything else that is not well-formed is refused. The
// document is read from memory by the player's XML wrapper (no network, no declared entities).

#include <string>

class FeedParser {
public:
    struct Result {
        bool loaded = false;   // the text is an XML document
        std::string root;      // the root element's name as written
        std::string text;      // the joined titles; empty for any other root
    };
    static Result parse(const std::string& document, const std::string& separator,
                        const std::string& contentType = std::string());
    // A title as one line: white space runs (line breaks included) become one blank, and none
    // stands at either end.
    static std::string oneLine(const std::string& text);
};
