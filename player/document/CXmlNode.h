#pragma once
// One element or attribute node of a document, possibly null. Never throws: reading a null node
// gives empty text (or the default), so `IsNull` is how a reader tells a missing element from an
// empty one.

#include "CString.h"

#include <memory>

struct _xmlNode;
class XmlDocument;
class CXmlNodes;

class CXmlNode {
public:
    CXmlNode() = default;
    CXmlNode(std::shared_ptr<XmlDocument> document, _xmlNode* node);

    bool IsNull() const { return m_node == nullptr; }

    // The node's name as written ("rdf:RDF" keeps its prefix).
    CString GetName() const;

    // The attribute's value; the default when the node is null or the attribute missing or empty.
    CString GetAttribute(const CString& name, const CString& defaultValue = CString()) const;
    bool HasAttribute(const CString& name) const;

    // All descendant text. With a default: an empty text gives the default, which is also
    // written into the node so that a later read finds it.
    CString GetValue() const;
    CString GetValue(const CString& defaultValue);

    bool GetText(CString& text) const;
    bool SetText(const CString& text);

    // The first child element with this name (compared exactly); with `create`, a missing one is
    // appended. Otherwise a null node.
    std::unique_ptr<CXmlNode> GetChild(const CString& name, bool create = false);
    std::unique_ptr<CXmlNodes> GetChildren() const;

    // XPath queries with this node as context node.
    std::unique_ptr<CXmlNodes> SelectNodes(const CString& xpath) const;
    std::unique_ptr<CXmlNode> SelectSingleNode(const CString& xpath) const;

    _xmlNode* raw() const { return m_node; }

private:
    std::shared_ptr<XmlDocument> m_document;
    _xmlNode* m_node = nullptr;
};
