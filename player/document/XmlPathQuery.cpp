/*
 * Recognises a simple location path in one pass from left to right and splits it into steps. parse
 * owns the index and passes it by reference to readName and readPredicate, which move it past what
 * they accept. There is no backtracking: the first part that does not fit makes the whole parse
 * false, and the query may by then hold some steps, so it is usable only after true.
 */
#include "XmlPathQuery.h"

namespace {

// ASCII only: a colon or an accented letter ends the name, so a prefixed path such as "a:b" is
// refused by parse.
bool isNameChar(char c, bool first)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
        return true;
    if (first)
        return false;
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool readName(std::string_view text, size_t& i, std::string& name)
{
    size_t start = i;
    while (i < text.size() && isNameChar(text[i], i == start))
        ++i;
    if (i == start)
        return false;
    name.assign(text.substr(start, i - start));
    return true;
}

bool readPredicate(std::string_view text, size_t& i, XmlPathQuery::Predicate& predicate)
{
    // At '['.
    ++i;
    if (i < text.size() && text[i] == '@') {
        ++i;
        if (!readName(text, i, predicate.attribute) || i >= text.size() || text[i] != '=')
            return false;
        ++i;
        if (i >= text.size() || (text[i] != '\'' && text[i] != '"'))
            return false;
        char quote = text[i++];
        // The value runs to the next quote of the same kind, so it may hold the other kind, and it
        // may be empty.
        size_t end = text.find(quote, i);
        if (end == std::string_view::npos)
            return false;
        predicate.value.assign(text.substr(i, end - i));
        i = end + 1;
    } else {
        size_t start = i;
        size_t position = 0;
        // Nine digits at most, so the number cannot overflow a 32-bit size_t. A tenth digit is
        // then found where ']' must stand, and the predicate is refused.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 9)
            position = position * 10 + size_t(text[i++] - '0');
        if (i == start || position == 0)
            return false;
        predicate.position = position;
    }
    if (i >= text.size() || text[i] != ']')
        return false;
    ++i;
    return true;
}

}  // namespace

bool XmlPathQuery::parse(std::string_view text, XmlPathQuery& query)
{
    query = XmlPathQuery();
    size_t i = 0;
    if (text.substr(0, 2) == "//") {
        query.fromDocument = true;
        i = 2;
    }
    while (true) {
        Step step;
        if (i < text.size() && text[i] == '*') {
            step.name = "*";
            ++i;
        } else if (!readName(text, i, step.name)) {
            return false;
        }
        while (i < text.size() && text[i] == '[') {
            Predicate predicate;
            if (!readPredicate(text, i, predicate))
                return false;
            step.predicates.push_back(std::move(predicate));
        }
        // "//*" and positions under "//" count per parent; those are left to libxml2.
        if (query.steps.empty() && query.fromDocument) {
            if (step.name == "*")
                return false;
            for (const Predicate& p : step.predicates)
                if (p.attribute.empty())
                    return false;
        }
        query.steps.push_back(std::move(step));
        if (i == text.size())
            return true;
        // One '/' with something after it must follow a step, so "a/" and "a//b" are both refused.
        if (text[i] != '/' || i + 1 >= text.size() || text[i + 1] == '/')
            return false;
        ++i;
    }
}
