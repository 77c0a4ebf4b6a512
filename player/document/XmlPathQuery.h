#pragma once
// The simple location paths that the document readers use all the time, recognised so they can be
// answered from an index instead of by a full XPath evaluation (which walks the whole document
// for every "//"):
//   ["//"] step ("/" step)*      step = name-or-* ( [@attr='text'] | [position] )*
// Anything else is left to libxml2's XPath.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class XmlPathQuery {
public:
    struct Predicate {
        std::string attribute;  // empty: a position
        std::string value;
        size_t position = 0;    // from 1
    };
    struct Step {
        std::string name;       // "*" matches every element
        std::vector<Predicate> predicates;
    };

    // False when the text is not a path of the simple form.
    static bool parse(std::string_view text, XmlPathQuery& query);

    bool fromDocument = false;  // begins with "//": every matching element of the document
    std::vector<Step> steps;
};
