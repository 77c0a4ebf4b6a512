/*
 * Keeps raw node pointers beside a shared reference to their document, and wraps a node only when
 * it is asked for.
 */
#include "CXmlNodes.h"

#include "CXmlNode.h"
#include "XmlText.h"

CXmlNodes::CXmlNodes(std::shared_ptr<XmlDocument> document, std::vector<_xmlNode*> nodes)
    : m_document(std::move(document)), m_nodes(std::move(nodes)), m_valid(true)
{
}

int CXmlNodes::GetLength() const
{
    if (!m_valid)
        return -1;
    // Clamped so that a huge list cannot turn into a negative length.
    return m_nodes.size() > size_t(INT32_MAX) ? INT32_MAX : static_cast<int>(m_nodes.size());
}

std::unique_ptr<CXmlNode> CXmlNodes::GetItem(int index) const
{
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= m_nodes.size())
        return std::make_unique<CXmlNode>();
    return std::make_unique<CXmlNode>(m_document, m_nodes[static_cast<size_t>(index)]);
}

std::unique_ptr<CXmlNode> CXmlNodes::GetItemByName(const CString& name) const
{
    for (_xmlNode* node : m_nodes)
        if (XmlText::qualifiedName(node) == name)
            return std::make_unique<CXmlNode>(m_document, node);
    return std::make_unique<CXmlNode>();
}
