/*
 * Parses XML from a file or from memory with libxml2 and answers XPath selections on the resulting
 * tree. Both parse functions go through parseWith, which yields a well-formed tree or an error
 * text, and then through accept, which refuses entity declarations and wraps the tree in an object
 * that owns it. A selection takes one of two ways: simple paths are walked here with the help of
 * an index by element name and a cache of children, the others go to libxml2's own evaluator.
 * Index and cache hold plain node pointers and are built on demand, so treeChanged has to be
 * called after the tree is altered.
 */
#include "XmlDocument.h"

#include "PlayerLog.h"
#include "XmlPathQuery.h"

#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>

namespace {

// No network, no entity substitution, no DTD loading or validation; the parser's own messages
// are collected instead of printed. Blank text between elements is dropped, as the player's
// documents never carry meaning in it.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS
    | XML_PARSE_NOCDATA;

void initialiseLibrary()
{
    // Parses may start on several threads; the first one initialises libxml2 while the others wait
    // for it.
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

// Counts general and parameter entities alike. A DTD that declares neither passes, as does a
// missing one.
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
    // The XPath context refers to the document, so it is freed before it.
    if (m_xpath != nullptr)
        xmlXPathFreeContext(m_xpath);
    if (m_doc != nullptr)
        xmlFreeDoc(m_doc);
}

// Takes over doc in each case: it is freed on refusal and otherwise belongs to the returned
// object, so the caller must not touch it afterwards.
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

namespace {

// Runs one parse with a fresh parser context; a document that is not well-formed is freed.
template <class Read>
xmlDoc* parseWith(Read read, CString& error)
{
    initialiseLibrary();
    xmlParserCtxt* parser = xmlNewParserCtxt();
    if (parser == nullptr) {
        error = "no parser";
        return nullptr;
    }
    xmlDoc* doc = read(parser);
    if (doc == nullptr || !parser->wellFormed) {
        // The last error is stored inside the parser context, so its text has to be copied before
        // the context is freed below.
        error = describe(xmlCtxtGetLastError(parser));
        if (doc != nullptr)
            xmlFreeDoc(doc);
        doc = nullptr;
    }
    // Frees the context only; the document is separate and passes to the caller.
    xmlFreeParserCtxt(parser);
    return doc;
}

}  // namespace

std::shared_ptr<XmlDocument> XmlDocument::parseFile(const CString& path, CString& error)
{
    xmlDoc* doc = parseWith([&](xmlParserCtxt* parser) { return xmlCtxtReadFile(parser, path.c_str(), nullptr, kParseOptions); },
                            error);
    return doc != nullptr ? accept(doc, path, error) : nullptr;
}

std::shared_ptr<XmlDocument> XmlDocument::parseMemory(std::string_view text, const CString& name, CString& error)
{
    // xmlCtxtReadMemory takes the length as an int, so a larger text must be refused before the
    // cast below.
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        error = "document too large";
        return nullptr;
    }
    xmlDoc* doc = parseWith(
        [&](xmlParserCtxt* parser) {
            return xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()),
                                     name.empty() ? nullptr : name.c_str(), nullptr, kParseOptions);
        },
        error);
    return doc != nullptr ? accept(doc, name, error) : nullptr;
}

xmlNode* XmlDocument::root() const
{
    return m_doc != nullptr ? xmlDocGetRootElement(m_doc) : nullptr;
}

// Has to run after elements are added, removed or renamed. Otherwise the maps could hand out stale
// or freed nodes, and the order stamps would no longer fit the tree. The next simple selection
// rebuilds the index.
void XmlDocument::treeChanged()
{
    m_indexed = false;
    m_byName.clear();
    m_children.clear();
}

// True with an empty list means that nothing matched; false means that the expression could not be
// evaluated or does not select nodes. The list is cleared first, so results of an earlier call
// never remain.
bool XmlDocument::select(xmlNode* context, const CString& xpath, std::vector<xmlNode*>& nodes)
{
    nodes.clear();
    XmlPathQuery query;
    if (context != nullptr && context->type == XML_ELEMENT_NODE && XmlPathQuery::parse(xpath, query)) {
        selectSimple(context, query, nodes);
        return true;
    }
    return selectWithLibxml(context, xpath, nodes);
}

size_t XmlDocument::ParentKeyHash::operator()(const ParentKey& key) const
{
    return std::hash<const void*>()(key.parent) ^ (std::hash<std::string>()(key.name) << 1);
}

namespace {

// An unprefixed name in XPath 1.0 means an element without a namespace, so only those go into the
// name index.
bool isPlainElement(const xmlNode* node)
{
    return node->type == XML_ELEMENT_NODE && node->ns == nullptr;
}

bool nameMatches(const xmlNode* node, const std::string& name)
{
    if (node->type != XML_ELEMENT_NODE)
        return false;
    // "*" accepts elements of any namespace, while a written name matches only those without one.
    if (name == "*")
        return true;
    return node->ns == nullptr && std::strcmp(reinterpret_cast<const char*>(node->name), name.c_str()) == 0;
}

bool attributeEquals(const xmlNode* element, const std::string& name, const std::string& value)
{
    for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
        if (attr->ns != nullptr || std::strcmp(reinterpret_cast<const char*>(attr->name), name.c_str()) != 0)
            continue;
        const xmlNode* text = attr->children;
        // An attribute written as a="" has no child node, so it equals the empty value. A missing
        // attribute matches nothing, not even "".
        if (text == nullptr)
            return value.empty();
        // The usual value is one text node and can be compared in place; a value split over
        // several nodes is joined first.
        if (text->next == nullptr && text->type == XML_TEXT_NODE && text->content != nullptr)
            return value == reinterpret_cast<const char*>(text->content);
        CString whole;
        for (; text != nullptr; text = text->next)
            if (text->content != nullptr)
                whole += reinterpret_cast<const char*>(text->content);
        return whole == value;
    }
    return false;
}

// Applies the predicates in turn to one parent's candidates (positions count within what the
// earlier predicates kept).
void applyPredicates(const std::vector<XmlPathQuery::Predicate>& predicates, std::vector<xmlNode*>& nodes)
{
    // The order of predicates matters. With children typed x, y, x, [@type='x'][2] gives the third
    // child, but [2][@type='x'] picks the y and then drops it.
    for (const XmlPathQuery::Predicate& p : predicates) {
        if (p.attribute.empty()) {
            // Positions start at 1, so [1] takes nodes[0] and 0 must not get here. A position past
            // the end leaves nothing.
            if (p.position <= nodes.size()) {
                xmlNode* keep = nodes[p.position - 1];
                nodes.assign(1, keep);
            } else {
                nodes.clear();
            }
        } else {
            std::erase_if(nodes, [&](xmlNode* n) { return !attributeEquals(n, p.attribute, p.value); });
        }
    }
}

// Document order: the stamps that xmlXPathOrderDocElems wrote into the elements.
long orderOf(const xmlNode* node)
{
    // libxml2 stores the stamps as negative numbers in the content pointer, which elements do not
    // otherwise use: the third element holds -3 and yields 3. Only meaningful for elements, and
    // only after buildIndex.
    return -reinterpret_cast<long>(node->content);
}

}  // namespace

void XmlDocument::buildIndex()
{
    if (m_indexed)
        return;
    m_indexed = true;
    m_byName.clear();
    m_children.clear();
    xmlXPathOrderDocElems(m_doc);
    // Iterative walk in document order.
    xmlNode* node = root();
    // Goes to the first child, else to the next sibling, else up to an ancestor that has one. For
    // <a><b><c/></b><d/></a> the order is a, b, c, d. Without recursion, deep nesting costs no
    // stack.
    while (node != nullptr) {
        if (isPlainElement(node))
            m_byName[reinterpret_cast<const char*>(node->name)].push_back(node);
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            // Climbing up to the document means that the last element has been passed, so the walk
            // is finished.
            if (node == nullptr || node->type == XML_DOCUMENT_NODE)
                return;
        }
        if (node != nullptr)
            node = node->next;
    }
}

const std::vector<xmlNode*>& XmlDocument::childrenNamed(xmlNode* parent, const std::string& name)
{
    // try_emplace scans the children only on the first request for this parent and name. An empty
    // result is remembered as well.
    auto [it, inserted] = m_children.try_emplace(ParentKey{parent, name});
    if (inserted)
        for (xmlNode* child = parent->children; child != nullptr; child = child->next)
            if (nameMatches(child, name))
                it->second.push_back(child);
    return it->second;
}

// Keeps the nodes matched so far in current and replaces them step by step with their matching
// children. An empty set ends the loop early.
void XmlDocument::selectSimple(xmlNode* context, const XmlPathQuery& query, std::vector<xmlNode*>& nodes)
{
    buildIndex();
    std::vector<xmlNode*> current;
    size_t first = 0;
    if (query.fromDocument) {
        auto found = m_byName.find(query.steps[0].name);
        if (found != m_byName.end())
            current = found->second;
        // current is a copy of the index entry, so filtering it does not damage the index.
        applyPredicates(query.steps[0].predicates, current);
        first = 1;
    } else {
        current.push_back(context);
    }

    std::vector<xmlNode*> next;
    std::vector<xmlNode*> candidates;
    for (size_t s = first; s < query.steps.size() && !current.empty(); ++s) {
        const XmlPathQuery::Step& step = query.steps[s];
        bool positional = std::any_of(step.predicates.begin(), step.predicates.end(),
                                      [](const XmlPathQuery::Predicate& p) { return p.attribute.empty(); });
        next.clear();
        for (xmlNode* parent : current) {
            if (positional) {
                // Asking for [1], [2], [3] in turn scans the siblings only once thanks to the
                // cache. The list is copied because applyPredicates shortens it.
                candidates = childrenNamed(parent, step.name);
            } else {
                candidates.clear();
                for (xmlNode* child = parent->children; child != nullptr; child = child->next)
                    if (nameMatches(child, step.name))
                        candidates.push_back(child);
            }
            // Applied for each parent separately: with two parents, Item[1] keeps the first Item
            // of both.
            applyPredicates(step.predicates, candidates);
            next.insert(next.end(), candidates.begin(), candidates.end());
        }
        // Children of nested parents can come out of document order; a node set has each node once.
        if (current.size() > 1) {
            auto before = [](const xmlNode* a, const xmlNode* b) { return orderOf(a) < orderOf(b); };
            // The sort is needed only when the order is broken, and it must come before unique,
            // which removes only neighbouring duplicates.
            if (!std::is_sorted(next.begin(), next.end(), before))
                std::sort(next.begin(), next.end(), before);
            next.erase(std::unique(next.begin(), next.end()), next.end());
        }
        current.swap(next);
    }
    nodes = std::move(current);
}

bool XmlDocument::selectWithLibxml(xmlNode* context, const CString& xpath, std::vector<xmlNode*>& nodes)
{
    // The context is created on first use and kept for later selections until the destructor frees
    // it.
    if (m_xpath == nullptr) {
        m_xpath = xmlXPathNewContext(m_doc);
        if (m_xpath == nullptr) {
            writeDebugLog(g_szLogPrefix, "CXml: no XPath context for \"%s\"", xpath.c_str());
            return false;
        }
    }
    CString error;
    m_xpath->error = collectXPathError;
    m_xpath->userData = &error;
    // Set on each call, since the context is shared and a relative path starts from this node.
    m_xpath->node = context;
    xmlXPathObject* result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), m_xpath);
    // error is a local variable, so the kept context must not go on pointing at it after this
    // call.
    m_xpath->userData = nullptr;
    if (result == nullptr) {
        writeDebugLog(g_szLogPrefix, "CXml: XPath \"%s\" failed: %s", xpath.c_str(),
                      error.empty() ? "invalid expression" : error.c_str());
        return false;
    }
    // An expression such as count(//Item) evaluates to a number; it is logged and reported as
    // false, but its result still has to be freed below.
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
    // Releases the result and its set, not the document's nodes, so the collected pointers stay
    // valid as long as the tree does.
    xmlXPathFreeObject(result);
    return ok;
}
