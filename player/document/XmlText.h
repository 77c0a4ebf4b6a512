#pragma once
// Text of libxml2 nodes as the wrapper reads and writes it.

#include "CString.h"

struct _xmlNode;

namespace XmlText {

// All descendant text of an element (text and CDATA; entity references are never expanded),
// or the value of an attribute or text node.
CString nodeText(const _xmlNode* node);

// The value of the attribute `name` (no namespace) of an element; `found` tells a missing one apart.
CString attribute(const _xmlNode* element, const char* name, bool* found = nullptr);

// Replaces the node's text by one text node holding `text` as it is (no entity parsing). An
// element that has child elements is left alone (false).
bool setNodeText(_xmlNode* node, const CString& text);

// "prefix:name" or "name".
CString qualifiedName(const _xmlNode* node);

}  // namespace XmlText
