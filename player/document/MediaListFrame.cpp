/*
 * Reads one region's media list from the canvas XML. The constructor looks up the Media element of
 * the wanted type, selectContents collects its Content elements, and the readers of required
 * content values fetch their text through text() before converting it. They share one latch,
 * m_failed: after the first missing required element, later required reads return false without
 * touching their fields, so callers may chain reads and test once at the end. finish then passes
 * the records to the region and reports the latch.
 */
#include "MediaListFrame.h"

#include "CXml.h"
#include "DocumentValue.h"
#include "PlayerLog.h"

#include <platform/DebugOutput.h>

#include <cstring>

MediaListFrame::MediaListFrame(CXml& xml, int region, const CString& typeName)
    : m_xml(xml)
    , m_z(std::to_string(region))
{
    m_base = platform::formatText(0, "//Region[@Z='%s']/Media[@Type='%s']", m_z.c_str(), typeName.c_str());
    // A missing Media is not logged yet: m_media stays null and the first mediaText call reports
    // it.
    auto media = m_xml.SelectSingleNode(m_base);
    if (media && !media->IsNull())
        m_media = std::move(media);
}

MediaListFrame::~MediaListFrame() = default;

bool MediaListFrame::fail(const CString& path)
{
    // Only the first failure is logged; answering false lets a reader return this call directly.
    if (!m_failed)
        writeDebugLog(g_szLogPrefix, " : Missing element %s", path.c_str());
    m_failed = true;
    return false;
}

bool MediaListFrame::mediaText(const char* element, CString& out)
{
    if (m_failed)
        return false;
    std::unique_ptr<CXmlNode> node;
    if (m_media)
        node = m_media->SelectSingleNode(element);
    // Also taken when the region has no such Media, as node is then still null.
    if (!node || node->IsNull())
        return fail(m_base + "/" + element);
    out = node->GetValue();
    return true;
}

bool MediaListFrame::readBkColor(stRegion& region)
{
    CString text;
    if (!mediaText("BkColor", text))
        return false;
    region.BkColor = DocumentValue::toUnsigned(text);
    return true;
}

bool MediaListFrame::readRepeat(stRegion& region)
{
    CString text;
    if (!mediaText("Repeat", text))
        return false;
    if (text == "INFINITE")
        region.repeat = 1;
    else if (text == "NONE")
        region.repeat = 0;
    return true;
}

bool MediaListFrame::readRepeatInfiniteOrNone(stRegion& region)
{
    CString text;
    if (!mediaText("Repeat", text))
        return false;
    region.repeat = text == "INFINITE" ? 1 : 0;
    return true;
}

bool MediaListFrame::selectContents()
{
    if (m_failed)
        return false;
    m_contents.clear();
    if (!m_media)
        return true;
    auto list = m_media->SelectNodes("Content");
    const int length = list ? list->GetLength() : 0;
    if (length < 0)
        return true;
    // Tested before any item is stored, since nContent is 8 bits wide and 256 contents would be
    // recorded as 0.
    if (static_cast<size_t>(length) > kMaxContents) {
        writeDebugLog(g_szLogPrefix, " : Too many contents in %s: %d, at most %d", m_base.c_str(), length,
                      static_cast<int>(kMaxContents));
        m_failed = true;
        return false;
    }
    m_contents.reserve(length);
    // A null item keeps its slot, so index i still names the same Content element; the accessors
    // test for null.
    for (int i = 0; i < length; ++i)
        m_contents.push_back(list->GetItem(i));
    return true;
}

CString MediaListFrame::contentAttribute(size_t i, const char* name)
{
    if (i >= m_contents.size() || !m_contents[i])
        return {};
    return m_contents[i]->GetAttribute(name);
}

void MediaListFrame::readTiming(size_t i, stContentTiming& record)
{
    record.startTime = DocumentValue::toUnsigned(contentAttribute(i, "StartTime"));
    record.duration = DocumentValue::toUnsigned(contentAttribute(i, "Duration"));
}

bool MediaListFrame::readLine(stRegion& region)
{
    if (m_failed)
        return false;
    // Line belongs to the Region, not to the Media, so it is looked up through the whole document
    // by the region's Z.
    const CString linePath = platform::formatText(0, "//Region[@Z='%s']/Line", m_z.c_str());
    auto line = m_xml.SelectSingleNode(linePath);
    const CString view = (line && !line->IsNull()) ? line->GetAttribute("View") : CString();
    if (view == "true") {
        auto thickness = m_xml.SelectSingleNode(linePath + "/Thickness");
        // Thickness and Color are required only while the line is shown; a View that is missing or
        // holds another text changes nothing.
        if (!thickness || thickness->IsNull())
            return fail(linePath + "/Thickness");
        region.LineThickness = static_cast<uint16_t>(DocumentValue::toUnsigned(thickness->GetValue()));
        auto color = m_xml.SelectSingleNode(linePath + "/Color");
        if (!color || color->IsNull())
            return fail(linePath + "/Color");
        region.LineColor = DocumentValue::toUnsigned(color->GetValue());
    } else if (view == "false") {
        region.LineThickness = 0;
        region.LineColor = 0;
    }
    return true;
}

CString MediaListFrame::contentPath(size_t i, const char* element) const
{
    // XPath positions start at 1, so index 0 is logged as "Content[1]".
    return platform::formatText(0, "%s/Content[%zu]/%s", m_base.c_str(), i + 1, element);
}

std::unique_ptr<CXmlNode> MediaListFrame::contentElement(size_t i, const char* element)
{
    if (i >= m_contents.size() || !m_contents[i])
        return nullptr;
    auto node = m_contents[i]->SelectSingleNode(element);
    if (!node || node->IsNull())
        return nullptr;
    return node;
}

bool MediaListFrame::text(size_t i, const char* element, CString& out)
{
    if (m_failed)
        return false;
    auto node = contentElement(i, element);
    if (!node)
        return fail(contentPath(i, element));
    out = node->GetValue();
    return true;
}

bool MediaListFrame::optionalMediaText(const CString& path, CString& out)
{
    // Unlike mediaText, a missing element here does not latch a failure.
    if (m_failed || !m_media)
        return false;
    auto node = m_media->SelectSingleNode(path);
    if (!node || node->IsNull())
        return false;
    out = node->GetValue();
    return true;
}

bool MediaListFrame::number(size_t i, const char* element, uint32_t& field)
{
    CString value;
    if (!text(i, element, value))
        return false;
    field = DocumentValue::toUnsigned(value);
    return true;
}

bool MediaListFrame::number(size_t i, const char* element, uint16_t& field)
{
    uint32_t wide = 0;
    if (!number(i, element, wide))
        return false;
    // Keeps the low 16 bits: 65537 is stored as 1.
    field = static_cast<uint16_t>(wide);
    return true;
}

bool MediaListFrame::number(size_t i, const char* element, uint8_t& field)
{
    uint32_t wide = 0;
    if (!number(i, element, wide))
        return false;
    // Keeps the low 8 bits: 300 is stored as 44.
    field = static_cast<uint8_t>(wide);
    return true;
}

bool MediaListFrame::smallNumber(size_t i, const char* element, uint8_t& field)
{
    CString value;
    if (!text(i, element, value))
        return false;
    // A negative value wraps into the byte: "-2" is stored as 254.
    field = static_cast<uint8_t>(DocumentValue::toInt(value));
    return true;
}

bool MediaListFrame::flag(size_t i, const char* element, uint8_t& field)
{
    CString value;
    if (!text(i, element, value))
        return false;
    // An unknown flag text is not a failure; only a missing element is.
    DocumentValue::readFlag(value, field);
    return true;
}

bool MediaListFrame::matchKeyword(const CString& text, int32_t& field, std::span<const Keyword> keywords)
{
    for (const Keyword& keyword : keywords) {
        if (text == keyword.text) {
            field = keyword.code;
            return true;
        }
    }
    return false;
}

bool MediaListFrame::keyword(size_t i, const char* element, int32_t& field, std::span<const Keyword> keywords)
{
    CString value;
    if (!text(i, element, value))
        return false;
    // An unmatched text keeps the field's old value and still counts as read, so effect stays 0 in
    // a fresh record.
    matchKeyword(value, field, keywords);
    return true;
}

void MediaListFrame::attributeFlag(size_t i, const char* element, const char* attribute, uint8_t& field)
{
    if (m_failed)
        return;
    // Goes through contentElement rather than text(), so an absent element does not latch a
    // failure.
    if (auto node = contentElement(i, element))
        DocumentValue::readFlag(node->GetAttribute(attribute), field);
}

bool MediaListFrame::readCharacter(size_t i, stTextCommon& record)
{
    // The single results can be ignored: once one read fails, the latch turns the rest into no-ops
    // and the final test reports it.
    text(i, "Character/Font", record.font);
    smallNumber(i, "Character/Size", record.fontSize);
    flag(i, "Character/Bold", record.bold);
    flag(i, "Character/Italic", record.italic);
    flag(i, "Character/Underline", record.underline);
    number(i, "Character/Color", record.color);
    return !m_failed;
}

bool MediaListFrame::readFlow(size_t i, stTextCommon& record)
{
    keyword(i, "Flow/Effect", record.effect, kEffect);
    smallNumber(i, "Flow/Speed", record.speed);
    return !m_failed;
}

bool MediaListFrame::finish(stRegion& region, ContentList list)
{
    // The size is taken before the move empties the list. It fits 8 bits when the list was made
    // from contentCount, which selectContents caps at 255.
    region.nContent = static_cast<uint8_t>(list.size());
    region.ptrContent = std::move(list);
    return !m_failed;
}
