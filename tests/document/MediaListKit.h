#pragma once
// Helpers of the media-list tests: canvas texts with one region, the reader of a Media type, and
// a copy of a document with one element taken out.

#include "CXml.h"
#include "DocumentRecords.h"
#include "XML_Parser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace medialist_kit {

// A canvas whose region 0 holds the given region-level elements and one Media element.
inline std::string canvas(const std::string& mediaType, const std::string& mediaBody,
                          const std::string& regionExtra = std::string())
{
    return "<Canvas Idx=\"1\" Name=\"c\" Duration=\"60\">"
           "<Region X=\"0\" Y=\"0\" Width=\"960\" Height=\"540\" Z=\"0\">" +
           regionExtra + "<Media Type=\"" + mediaType + "\">" + mediaBody +
           "</Media></Region></Canvas>";
}

// Calls the reader that the canvas reader calls for the Media type.
inline bool readList(XML_Parser& parser, const std::string& type, stRegion& region, CXml& xml,
                     const std::string& mediaFolder = "/nonexistent/Media", int nRegion = 0)
{
    if (type == "Text") return parser.Read_TextMedia(nRegion, type, &region, &xml, mediaFolder, -1);
    if (type == "RSS") return parser.Read_RSSMedia(nRegion, type, &region, &xml, mediaFolder, -1);
    if (type == "Date") return parser.Read_DateMedia(nRegion, type, &region, &xml, mediaFolder, -1);
    if (type == "Time") return parser.Read_TimeMedia(nRegion, type, &region, &xml, mediaFolder, -1);
    if (type == "DataService") return parser.Read_DataServiceMedia(nRegion, type, &region, &xml, mediaFolder, -1);
    if (type == "Web") return parser.Read_WebMedia(nRegion, type, &region, &xml, mediaFolder, -1);
    if (type == "Widget") return parser.Read_WidgetMedia(nRegion, type, &region, &xml, mediaFolder, -1);
    if (type == "StrmMovie" || type == "StrmSound") return parser.Read_StreamMedia(nRegion, type, &region, &xml);
    if (type == "ExtlInput") return parser.Read_ExtlInputMedia(nRegion, &region, &xml, mediaFolder, -1);
    if (type == "PPT" || type == "DOC" || type == "XLS" || type == "PDF" || type == "ODP" || type == "ODS" ||
        type == "ODT")
        return parser.Read_OfficeMedia(nRegion, type, &region, &xml, mediaFolder, -1);
    if (type == "OfficeImage")
        parser.m_bOffice = 1;
    return parser.Read_FileMedia(nRegion, type, &region, &xml, mediaFolder, -1);
}

// Loads the text and reads the Media type's list into the region.
inline bool readText(const std::string& text, const std::string& type, stRegion& region,
                     const std::string& mediaFolder = "/nonexistent/Media")
{
    CXml xml;
    EXPECT_TRUE(xml.LoadXml(text)) << text;
    XML_Parser parser;
    return readList(parser, type, region, xml, mediaFolder);
}

// The document with the first node that the XPath selects changed by `edit` (the text unchanged
// when none does).
inline std::string withFirstNode(const std::string& text, const std::string& xpath,
                                 const std::function<void(xmlDocPtr, xmlNodePtr)>& edit)
{
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "fixture.xml", nullptr, XML_PARSE_NONET);
    if (!doc)
        return text;
    std::string result = text;
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    if (found && found->nodesetval && found->nodesetval->nodeNr > 0) {
        edit(doc, found->nodesetval->nodeTab[0]);
        xmlChar* dumped = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &dumped, &size);
        result.assign(reinterpret_cast<const char*>(dumped), static_cast<size_t>(size));
        xmlFree(dumped);
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return result;
}

// The document without the first node that the XPath selects (the text unchanged when none does).
inline std::string without(const std::string& text, const std::string& xpath)
{
    return withFirstNode(text, xpath, [](xmlDocPtr, xmlNodePtr node) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
    });
}

// The same document with the text of the first node the XPath selects replaced.
inline std::string withText(const std::string& text, const std::string& xpath, const std::string& value)
{
    return withFirstNode(text, xpath, [&value](xmlDocPtr doc, xmlNodePtr node) {
        xmlChar* escaped = xmlEncodeSpecialChars(doc, reinterpret_cast<const xmlChar*>(value.c_str()));
        xmlNodeSetContent(node, escaped);
        xmlFree(escaped);
    });
}

}  // namespace medialist_kit
