#include "XmlDocument.h"

#include "PlayerLog.h"

#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <mutex>

namespace {

// No network, no entity substitution, no DTD loading or validation; the parser's own messages
// are collected instead of printed. Blank text between elements is dropped, as the player's
// documents never carry meaning in it.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS
    | XML_PARSE_NOCDATA;

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

CString describe(const xmlError* error)
{
    if (error == nullptr || error->message == nullptr)
        return "unknown error";
    CString text = error->message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (error->line > 0)
        text += " (line " + std::to_string(error->line) + ")";
    return text;
}

bool declaresEntities(const xmlDtd* dtd)
{
    if (dtd == nullptr)
        return false;
    auto count = [](void* table) { return table != nullptr ? xmlHashSize(static_cast<xmlHashTablePtr>(table)) : 0; };
    return count(dtd->entities) > 0 || count(dtd->pentities) > 0;
}

// XPath errors are collected here instead of being printed by libxml2.
void collectXPathError(void* userData, xmlError* error)
{
    if (userData != nullptr)
        *static_cast<CString*>(userData) = describe(error);
}

}  // namespace

XmlDocument::XmlDocument(xmlDoc* doc) : m_doc(doc) {}

XmlDocument::~XmlDocument()
{
    if (m_xpath != nullptr)
        xmlXPathFreeContext(m_xpath);
    if (m_doc != nullptr)
        xmlFreeDoc(m_doc);
}

std::shared_ptr<XmlDocument> XmlDocument::accept(xmlDoc* doc, const CString& name, CString& error)
{
    if (declaresEntities(doc->intSubset) || declaresEntities(doc->extSubset)) {
        error = "entity declarations are not accepted";
        xmlFreeDoc(doc);
        return nullptr;
    }
    if (xmlDocGetRootElement(doc) == nullptr) {
        error = "no root element";
        xmlFreeDoc(doc);
        return nullptr;
    }
    return std::shared_ptr<XmlDocument>(new XmlDocument(doc));
}

std::shared_ptr<XmlDocument> XmlDocument::parseFile(const CString& path, CString& error)
{
    initialiseLibrary();
    xmlParserCtxt* parser = xmlNewParserCtxt();
    if (parser == nullptr) {
        error = "no parser";
        return nullptr;
    }
    xmlDoc* doc = xmlCtxtReadFile(parser, path.c_str(), nullptr, kParseOptions);
    if (doc == nullptr || !parser->wellFormed) {
        error = describe(xmlCtxtGetLastError(parser));
        if (doc != nullptr)
            xmlFreeDoc(doc);
        xmlFreeParserCtxt(parser);
        return nullptr;
    }
    xmlFreeParserCtxt(parser);
    return accept(doc, path, error);
}

std::shared_ptr<XmlDocument> XmlDocument::parseMemory(std::string_view text, const CString& name, CString& error)
{
    initialiseLibrary();
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        error = "document too large";
        return nullptr;
    }
    xmlParserCtxt* parser = xmlNewParserCtxt();
    if (parser == nullptr) {
        error = "no parser";
        return nullptr;
    }
    xmlDoc* doc = xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()),
                                    name.empty() ? nullptr : name.c_str(), nullptr, kParseOptions);
    if (doc == nullptr || !parser->wellFormed) {
        error = describe(xmlCtxtGetLastError(parser));
        if (doc != nullptr)
            xmlFreeDoc(doc);
        xmlFreeParserCtxt(parser);
        return nullptr;
    }
    xmlFreeParserCtxt(parser);
    return accept(doc, name, error);
}

xmlNode* XmlDocument::root() const
{
    return m_doc != nullptr ? xmlDocGetRootElement(m_doc) : nullptr;
}

void XmlDocument::setNamespaces(const std::map<CString, CString>& prefixToUri)
{
    m_namespaces = prefixToUri;
    if (m_xpath != nullptr) {
        xmlXPathRegisteredNsCleanup(m_xpath);
        for (const auto& [prefix, uri] : m_namespaces)
            xmlXPathRegisterNs(m_xpath, reinterpret_cast<const xmlChar*>(prefix.c_str()),
                               reinterpret_cast<const xmlChar*>(uri.c_str()));
    }
}

void XmlDocument::treeChanged() {}

bool XmlDocument::select(xmlNode* context, const CString& xpath, std::vector<xmlNode*>& nodes)
{
    nodes.clear();
    return selectWithLibxml(context, xpath, nodes);
}

bool XmlDocument::selectWithLibxml(xmlNode* context, const CString& xpath, std::vector<xmlNode*>& nodes)
{
    if (m_xpath == nullptr) {
        m_xpath = xmlXPathNewContext(m_doc);
        if (m_xpath == nullptr) {
            writeDebugLog(g_szLogPrefix, "CXml: no XPath context for \"%s\"", xpath.c_str());
            return false;
        }
        setNamespaces(m_namespaces);
    }
    CString error;
    m_xpath->error = collectXPathError;
    m_xpath->userData = &error;
    m_xpath->node = context;
    xmlXPathObject* result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), m_xpath);
    m_xpath->userData = nullptr;
    if (result == nullptr) {
        writeDebugLog(g_szLogPrefix, "CXml: XPath \"%s\" failed: %s", xpath.c_str(),
                      error.empty() ? "invalid expression" : error.c_str());
        return false;
    }
    bool ok = result->type == XPATH_NODESET;
    if (!ok)
        writeDebugLog(g_szLogPrefix, "CXml: XPath \"%s\" does not select nodes", xpath.c_str());
    else if (result->nodesetval != nullptr) {
        nodes.reserve(static_cast<size_t>(result->nodesetval->nodeNr));
        // Namespace nodes are copies owned by the result; they are never handed out.
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            if (result->nodesetval->nodeTab[i]->type != XML_NAMESPACE_DECL)
                nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(result);
    return ok;
}
