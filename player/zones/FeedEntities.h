#pragma once
// Named HTML character references in a feed ("&nbsp;", "&hellip;"), which XML does not define and
// which would refuse the whole document, as the numeric references XML reads. Only names of the
// HTML entity set are replaced; XML's own five, numeric references, unknown names and the text of
// comments, CDATA sections and processing instructions stay as they are.

#include <string>
#include <string_view>

class FeedEntities {
public:
    static std::string toNumeric(std::string_view text);
};
