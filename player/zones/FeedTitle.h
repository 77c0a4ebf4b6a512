#pragma once
// A feed title as a person reads it, on one line: an HTML title (Atom type "html", Atom 0.3
// "text/html" or mode "escaped") turned into its text, tags dropped and references decoded; a
// base64 one (Atom 0.3 mode "base64") decoded first; an XHTML one read as the text of its
// elements; any other as its text. The HTML is only read for its text: nothing is fetched or run.

#include <string>

struct _xmlNode;

class FeedTitle {
public:
    static std::string text(const _xmlNode* title);
    // The text a fragment of HTML shows, on one line.
    static std::string fromHtml(const std::string& html);
};
