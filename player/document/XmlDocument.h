#pragma once
// One parsed XML document, shared by the CXml that opened it and every node taken from it, so a
// node stays valid after its CXml moved on to the next document. Runs the XPath queries.

#include "CString.h"

#include <map>
#include <memory>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathContext;

class XmlDocument {
public:
    // Parses a file or a text. Network access, entity substitution and DTD loading are never
    // used; a document that declares entities is refused. On failure `error` says why.
    static std::shared_ptr<XmlDocument> parseFile(const CString& path, CString& error);
    static std::shared_ptr<XmlDocument> parseMemory(std::string_view text, const CString& name, CString& error);

    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    _xmlDoc* doc() const { return m_doc; }
    _xmlNode* root() const;

    // Runs an XPath query with `context` as context node. False when the expression is not valid
    // XPath or does not give a node set (the reason is logged); `nodes` is then empty.
    bool select(_xmlNode* context, const CString& xpath, std::vector<_xmlNode*>& nodes);

    void setNamespaces(const std::map<CString, CString>& prefixToUri);

    // Called after the tree changed shape (an element was added).
    void treeChanged();

private:
    explicit XmlDocument(_xmlDoc* doc);
    static std::shared_ptr<XmlDocument> accept(_xmlDoc* doc, const CString& name, CString& error);
    bool selectWithLibxml(_xmlNode* context, const CString& xpath, std::vector<_xmlNode*>& nodes);

    _xmlDoc* m_doc = nullptr;
    _xmlXPathContext* m_xpath = nullptr;
    std::map<CString, CString> m_namespaces;
};
