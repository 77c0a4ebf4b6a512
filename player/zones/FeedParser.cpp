#include "FeedParser.h"

#include "CXml.h"
#include "CXmlNode.h"
#include "CXmlNodes.h"

#include <memory>

FeedParser::Result FeedParser::parse(const std::string& document, const std::string& separator)
{
    Result result;
    CXml xml;
    if (!xml.LoadXml(document, "feed"))
        return result;
    result.loaded = true;
    std::unique_ptr<CXmlNode> root = xml.GetRoot();
    if (!root || root->IsNull())
        return result;
    result.root = root->GetName();

    std::unique_ptr<CXmlNodes> nodes;
    const char* entryName = nullptr;
    if (result.root == "rdf:RDF") {
        nodes = root->GetChildren();
        entryName = "item";
    } else if (result.root == "rss") {
        std::unique_ptr<CXmlNode> channel = root->GetChild("channel");
        if (channel && !channel->IsNull())
            nodes = channel->GetChildren();
        entryName = "item";
    } else if (result.root == "feed") {
        nodes = root->GetChildren();
        entryName = "entry";
    } else {
        return result;
    }
    if (!nodes)
        return result;
    for (int i = 0; i < nodes->GetLength(); ++i) {
        std::unique_ptr<CXmlNode> node = nodes->GetItem(i);
        if (!node || node->IsNull() || node->GetName() != entryName)
            continue;
        std::unique_ptr<CXmlNode> title = node->GetChild("title");
        if (!title || title->IsNull())
            continue;
        result.text += oneLine(title->GetValue());
        result.text += separator;
    }
    if (!result.text.empty())
        result.text.resize(result.text.size() - separator.size());
    return result;
}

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
