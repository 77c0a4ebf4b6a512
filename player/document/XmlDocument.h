#pragma once
// One parsed XML document, shared by the CXml that opened it and every node taken from it, so a
// node stays valid after its CXml moved on to the next document. Runs the XPath queries.

#include "CString.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathContext;

class XmlPathQuery;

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

    // Called after the tree changed shape (an element was added).
    void treeChanged();

private:
    explicit XmlDocument(_xmlDoc* doc);
    static std::shared_ptr<XmlDocument> accept(_xmlDoc* doc, const CString& name, CString& error);
    bool selectWithLibxml(_xmlNode* context, const CString& xpath, std::vector<_xmlNode*>& nodes);
    void selectSimple(_xmlNode* context, const XmlPathQuery& query, std::vector<_xmlNode*>& nodes);
    void buildIndex();
    const std::vector<_xmlNode*>& childrenNamed(_xmlNode* parent, const std::string& name);

    // The elements of each name in document order (elements in no namespace), built on first use;
    // and the children of one name of a parent, built when a position is asked for.
    bool m_indexed = false;
    std::unordered_map<std::string, std::vector<_xmlNode*>> m_byName;
    struct ParentKey {
        _xmlNode* parent;
        std::string name;
        bool operator==(const ParentKey&) const = default;
    };
    struct ParentKeyHash {
        size_t operator()(const ParentKey& key) const;
    };
    std::unordered_map<ParentKey, std::vector<_xmlNode*>, ParentKeyHash> m_children;

    _xmlDoc* m_doc = nullptr;
    _xmlXPathContext* m_xpath = nullptr;
};
