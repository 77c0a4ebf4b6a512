#pragma once
// A list of nodes selected from a document. A list whose query could not run (no document, an
// invalid XPath text) answers -1 from `GetLength`.

#include "CString.h"

#include <memory>
#include <vector>

struct _xmlNode;
class XmlDocument;
class CXmlNode;

class CXmlNodes {
public:
    CXmlNodes() = default;
    CXmlNodes(std::shared_ptr<XmlDocument> document, std::vector<_xmlNode*> nodes);

    bool IsValid() const { return m_valid; }
    int GetLength() const;
    // Index from 0; out of range gives a null node.
    std::unique_ptr<CXmlNode> GetItem(int index) const;
    // The first node whose name equals the text.
    std::unique_ptr<CXmlNode> GetItemByName(const CString& name) const;

private:
    std::shared_ptr<XmlDocument> m_document;
    std::vector<_xmlNode*> m_nodes;
    bool m_valid = false;
};
