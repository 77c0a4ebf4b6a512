/*
 * Wraps a raw libxml2 node together with a shared reference to its document, which keeps the tree
 * alive as long as a wrapper exists. Reads and queries answer null nodes or defaults when there is
 * nothing to give, while a few calls can also change the tree in memory.
 */
#include "CXmlNode.h"

#include "CXmlNodes.h"
#include "XmlDocument.h"
#include "XmlText.h"

#include <libxml/tree.h>

#include <cstring>
#include <vector>

// A null node drops the document too. A non-null node needs its document, since the other methods
// test only m_node before they use m_document.
CXmlNode::CXmlNode(std::shared_ptr<XmlDocument> document, xmlNode* node)
    : m_document(node != nullptr ? std::move(document) : nullptr), m_node(node)
{
}

CString CXmlNode::GetName() const
{
    return XmlText::qualifiedName(m_node);
}

CString CXmlNode::GetAttribute(const CString& name, const CString& defaultValue) const
{
    // Missing and empty attributes look the same here; HasAttribute tells them apart.
    CString value = XmlText::attribute(m_node, name.c_str());
    return value.empty() ? defaultValue : value;
}

bool CXmlNode::HasAttribute(const CString& name) const
{
    bool found = false;
    XmlText::attribute(m_node, name.c_str(), &found);
    return found;
}

CString CXmlNode::GetValue() const
{
    return XmlText::nodeText(m_node);
}

CString CXmlNode::GetValue(const CString& defaultValue)
{
    CString value = XmlText::nodeText(m_node);
    // A null node gets the default back, but there is nothing to write it into.
    if (!value.empty() || m_node == nullptr)
        return value.empty() ? defaultValue : value;
    if (!defaultValue.empty())
        XmlText::setNodeText(m_node, defaultValue);
    return defaultValue;
}

bool CXmlNode::GetText(CString& text) const
{
    if (m_node == nullptr)
        return false;
    text = XmlText::nodeText(m_node);
    return true;
}

bool CXmlNode::SetText(const CString& text)
{
    return XmlText::setNodeText(m_node, text);
}

std::unique_ptr<CXmlNode> CXmlNode::GetChild(const CString& name, bool create)
{
    if (m_node == nullptr || m_node->type != XML_ELEMENT_NODE)
        return std::make_unique<CXmlNode>();
    // Names are compared directly: no XPath is built from them.
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next) {
        // For a prefix bound to a namespace, libxml2 keeps only the local name here, unlike the
        // prefixed text GetName gives.
        if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), name.c_str()) == 0)
            return std::make_unique<CXmlNode>(m_document, child);
    }
    // xmlValidateName answers 0 for a valid name, so an empty name or one with blanks never
    // becomes an element.
    if (!create || xmlValidateName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) != 0)
        return std::make_unique<CXmlNode>();
    xmlNode* element = xmlNewDocNode(m_node->doc, nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
    if (element == nullptr)
        return std::make_unique<CXmlNode>();
    if (xmlAddChild(m_node, element) == nullptr) {
        // The tree takes ownership only when adding succeeds; until then the element must be freed
        // here.
        xmlFreeNode(element);
        return std::make_unique<CXmlNode>();
    }
    m_document->treeChanged();
    return std::make_unique<CXmlNode>(m_document, element);
}

std::unique_ptr<CXmlNodes> CXmlNode::GetChildren() const
{
    std::vector<xmlNode*> children;
    if (m_node == nullptr)
        return std::make_unique<CXmlNodes>();
    for (xmlNode* child = m_node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            children.push_back(child);
    // An element without child elements gives a valid list of length 0, whereas a null node gives
    // -1.
    return std::make_unique<CXmlNodes>(m_document, std::move(children));
}

std::unique_ptr<CXmlNodes> CXmlNode::SelectNodes(const CString& xpath) const
{
    std::vector<xmlNode*> nodes;
    if (m_node == nullptr || !m_document->select(m_node, xpath, nodes))
        return std::make_unique<CXmlNodes>();
    return std::make_unique<CXmlNodes>(m_document, std::move(nodes));
}

std::unique_ptr<CXmlNode> CXmlNode::SelectSingleNode(const CString& xpath) const
{
    std::vector<xmlNode*> nodes;
    // A failed query and one without matches both end as a null node; SelectNodes keeps them
    // apart.
    if (m_node == nullptr || !m_document->select(m_node, xpath, nodes) || nodes.empty())
        return std::make_unique<CXmlNode>();
    return std::make_unique<CXmlNode>(m_document, nodes.front());
}
