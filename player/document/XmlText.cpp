/*
 * Reads and writes node text directly on the libxml2 tree, so that text goes in and comes out
 * without entity parsing. Reading goes through nodeText, which gathers the text below elements,
 * attributes and documents with appendText and takes other kinds from their own content; attribute
 * finds an attribute and hands it to nodeText. Writing clears the node first and then adds one new
 * text node.
 */
#include "XmlText.h"

#include <libxml/tree.h>

#include <cstring>

namespace XmlText {

namespace {

// Depth first, so the pieces come in document order: for <a>x<b>y</b>z</a> the result is "xyz".
void appendText(const xmlNode* node, CString& out)
{
    // Iterative walk: deep documents must not exhaust the stack.
    const xmlNode* current = node->children;
    while (current != nullptr) {
        if (current->type == XML_TEXT_NODE || current->type == XML_CDATA_SECTION_NODE) {
            if (current->content != nullptr)
                out += reinterpret_cast<const char*>(current->content);
        }
        // Only elements are entered. The child of an entity reference is the entity's declaration,
        // whose parents do not lead back to `node`.
        if (current->type == XML_ELEMENT_NODE && current->children != nullptr) {
            current = current->children;
            continue;
        }
        // Climbs until a node has a next sibling. Reaching `node` ends the walk before its own
        // siblings are looked at.
        while (current != nullptr && current->next == nullptr) {
            current = current->parent;
            if (current == node)
                return;
        }
        if (current != nullptr)
            current = current->next;
    }
}

}  // namespace

CString nodeText(const xmlNode* node)
{
    CString text;
    if (node == nullptr)
        return text;
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        appendText(node, text);
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        if (node->content != nullptr)
            text = reinterpret_cast<const char*>(node->content);
        break;
    case XML_DOCUMENT_NODE:
        appendText(node, text);
        break;
    default:
        break;
    }
    return text;
}

CString attribute(const xmlNode* element, const char* name, bool* found)
{
    if (found != nullptr)
        *found = false;
    if (element == nullptr || element->type != XML_ELEMENT_NODE)
        return {};
    for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
        // An attribute with a prefix does not match, even when its local name is the one asked
        // for.
        if (attr->ns == nullptr && std::strcmp(reinterpret_cast<const char*>(attr->name), name) == 0) {
            if (found != nullptr)
                *found = true;
            // The cast holds because xmlAttr begins with the same fields as xmlNode, and only the
            // type and the children are read here; xmlAttr has no content field.
            return nodeText(reinterpret_cast<const xmlNode*>(attr));
        }
    }
    return {};
}

bool setNodeText(xmlNode* node, const CString& text)
{
    if (node == nullptr)
        return false;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        xmlNodeSetContentLen(node, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
        return true;
    }
    if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE)
        return false;
    // Child elements are never replaced by text: other wrappers may still hold them.
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return false;
    // Called with null only to drop the old children: given a text, it would parse entity
    // references in it. An empty new text leaves the node with no child.
    xmlNodeSetContent(node, nullptr);
    if (text.empty())
        return true;
    xmlNode* textNode = xmlNewDocTextLen(node->doc, reinterpret_cast<const xmlChar*>(text.data()),
                                         static_cast<int>(text.size()));
    if (textNode == nullptr)
        return false;
    // On success the tree owns the text node, so it is freed here only when adding it failed.
    if (xmlAddChild(node, textNode) == nullptr) {
        xmlFreeNode(textNode);
        return false;
    }
    return true;
}

CString qualifiedName(const xmlNode* node)
{
    if (node == nullptr || node->name == nullptr)
        return {};
    CString name;
    // A default namespace has no prefix and gives the bare name.
    if (node->ns != nullptr && node->ns->prefix != nullptr
        && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)) {
        name = reinterpret_cast<const char*>(node->ns->prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(node->name);
    return name;
}

}  // namespace XmlText
