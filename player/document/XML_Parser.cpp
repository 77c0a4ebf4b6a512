// The canvas document (".cts"): the canvas settings and its regions; each region's Media elements
// are handed to the media list reader of their type.

#include "XML_Parser.h"

#include "CXmlNode.h"
#include "CXmlNodes.h"
#include "DocumentGlobals.h"
#include "DocumentValue.h"
#include "PlayerLog.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace {

// Region and content counts are kept in a byte.
constexpr int kMaxRegions = std::numeric_limits<uint8_t>::max();
constexpr size_t kMaxContents = std::numeric_limits<uint8_t>::max();
// A region starts at most a 16-bit size away from the canvas's corner, on either side: what lies
// further is off every screen, and nearer numbers keep the placement's sums within an int.
constexpr int32_t kMaxRegionOffset = std::numeric_limits<uint16_t>::max();

// What a media list reader failing on a Media type is logged as.
const char* failureMessage(std::string_view type)
{
    struct Entry {
        std::string_view type;
        const char* message;
    };
    static constexpr Entry kMessages[] = {
        {"Window", " : An error occurs when opening Window file"},
        {"Movie", " : An error occurs when opening a Movie file"},
        {"Sound", " : An error occurs when opening Sound file"},
        {"Flash", " : An error occurs when opening a Flash file"},
        {"Folder", " : An error occurs when opening a Data file"},
        {"TouchFolder", " : An error occurs when opening a Data file"},
        {"Photo", " : An error occurs when opening a Photo file"},
        {"OfficeImage", " : An error occurs when opening a OfficeImage file"},
        {"Text", " : An error occurs when opening a Text file"},
        {"Web", " : An error occurs when opening Web file"},
        {"Widget", " : An error occurs when opening a Widget file"},
        {"StrmSound", " : An error occurs when opening StrmSound file"},
        {"StrmMovie", " : An error occurs when opening StrmMovie file"},
        {"RSS", " : An error occurs when opening a RSS file"},
        {"Date", " : An error occurs when opening a Date file"},
        {"Time", " : An error occurs when opening a Time file"},
        {"DataService", " : An error occurs when opening a Data file"},
    };
    for (const Entry& entry : kMessages)
        if (entry.type == type)
            return entry.message;
    return " : An error occurs when opening a Office file";
}

bool isOfficeType(std::string_view type)
{
    return type == "PPT" || type == "XLS" || type == "DOC" || type == "PDF" || type == "ODP" || type == "ODS"
        || type == "ODT";
}

void readCanvasAttributes(const CXmlNode& root, stCnvs& canvas)
{
    canvas.Idx = root.GetAttribute("Idx");
    canvas.Name = root.GetAttribute("Name");
    canvas.Duration = DocumentValue::toUnsigned(root.GetAttribute("Duration"));

    CString layout = root.GetAttribute("Content3D");
    bool rightLeft = root.GetAttribute("Content3DLR") == "RL";
    if (layout.empty())
        canvas.n3DMode = 0;
    else if (layout == "TD")
        canvas.n3DMode = rightLeft ? 2 : 1;
    else
        canvas.n3DMode = rightLeft ? 4 : 3;

    if (root.GetAttribute("TouchEnable") == "1")
        canvas.nTouchMode = root.GetAttribute("MouseEnable") == "1" ? 2 : 1;
    else
        canvas.nTouchMode = 0;
    if (root.GetAttribute("Type") == "NULLCANVAS")
        canvas.nTouchMode = 1;
}

// After each Media the region's list must be of the kind its type code names, and its count must
// be the list's size: a list left from an earlier Media of another kind is dropped.
void keepListConsistent(stRegion& region)
{
    if (!region.ptrContent.fitsZoneType(region.type))
        region.ptrContent.clear();
    region.nContent = static_cast<uint8_t>(std::min(region.ptrContent.size(), kMaxContents));
}

}  // namespace

std::unique_ptr<CXmlNode> XML_Parser::openDocument(const CString& path, const char* rootName, const char* openError,
                                                   const char* rootError)
{
    if (!m_xml.Open(path)) {
        writeDebugLog(g_szLogPrefix, "%s%s", openError, path.c_str());
        m_xml.Close();
        return nullptr;
    }
    auto root = m_xml.GetRoot();
    if (root->GetName() != rootName) {
        writeDebugLog(g_szLogPrefix, "%s", rootError);
        m_xml.Close();
        return nullptr;
    }
    return root;
}

bool XML_Parser::readMedia(int nRegion, const CString& type, stRegion& region, const CString& mediaFolder, int socket)
{
    using Reader = bool (XML_Parser::*)(int, const CString&, stRegion*, CXml*, const CString&, int);
    struct Route {
        std::string_view type;
        int code;
        Reader reader;
    };
    // The Media types whose reader only needs the region's type code set first.
    static constexpr Route kRoutes[] = {
        {"Movie", ZONE_MOVIE, &XML_Parser::Read_FileMedia},
        {"Sound", ZONE_SOUND, &XML_Parser::Read_FileMedia},
        {"Flash", ZONE_FLASH, &XML_Parser::Read_FileMedia},
        {"Folder", ZONE_FOLDER, &XML_Parser::Read_FileMedia},
        {"TouchFolder", ZONE_FOLDER, &XML_Parser::Read_FileMedia},
        {"Photo", ZONE_PHOTO, &XML_Parser::Read_FileMedia},
        {"Text", ZONE_TEXT, &XML_Parser::Read_TextMedia},
        {"Web", ZONE_WEB, &XML_Parser::Read_WebMedia},
        {"Widget", ZONE_WEB, &XML_Parser::Read_WidgetMedia},
        {"RSS", ZONE_RSS, &XML_Parser::Read_RSSMedia},
        {"Date", ZONE_DATE, &XML_Parser::Read_DateMedia},
        {"Time", ZONE_TIME, &XML_Parser::Read_TimeMedia},
        {"DataService", ZONE_DATASERVICE, &XML_Parser::Read_DataServiceMedia},
    };

    CXml* xml = &m_xml;
    if (type == "Null") {
        region.type = ZONE_NULL;
        return true;
    }
    if (type == "Window") {
        // Only the first Window Media of the whole canvas is its background.
        if (++g_nWindowMedia > 1)
            return true;
        region.type = ZONE_WINDOW;
        return Read_FileMedia(nRegion, type, &region, xml, mediaFolder, socket);
    }
    if (type == "OfficeImage")
        return readOfficeImages(nRegion, region, mediaFolder, socket);
    if (type == "StrmSound" || type == "StrmMovie") {
        region.type = type == "StrmSound" ? ZONE_STRMSOUND : ZONE_STRMMOVIE;
        return Read_StreamMedia(nRegion, type, &region, xml);
    }
    if (isOfficeType(type))
        return Read_OfficeMedia(nRegion, type, &region, xml, mediaFolder, socket);  // sets the type code itself
    if (type == "ExtlInput") {
        region.type = ZONE_EXTLINPUT;
        Read_ExtlInputMedia(nRegion, &region, xml, mediaFolder, socket);
        return true;
    }
    for (const Route& route : kRoutes) {
        if (route.type != type)
            continue;
        if (route.code == ZONE_MOVIE)
            ++g_nMovieMedia;
        if (route.code == ZONE_PHOTO)
            region.bOfficeImage = 0;
        region.type = route.code;
        return (this->*route.reader)(nRegion, type, &region, xml, mediaFolder, socket);
    }
    return true;  // an unknown Media type is skipped
}

bool XML_Parser::readOfficeImages(int nRegion, stRegion& region, const CString& mediaFolder, int socket)
{
    // The pictures replace the region's list only when every Office page could be shown.
    ContentList previous = std::move(region.ptrContent);
    uint8_t previousCount = region.nContent;
    region.ptrContent.clear();
    region.nContent = 0;
    m_bOffice = 1;
    if (!Read_FileMedia(nRegion, "OfficeImage", &region, &m_xml, mediaFolder, socket))
        return false;
    if (m_bOffice) {
        region.type = ZONE_OFFICEIMAGE;
        region.bOfficeImage = 1;
        writeDebugLog(g_szLogPrefix, "[XML_Parser] m_bOffice=%d, ptrRegion2->type=OTI", m_bOffice);
    } else {
        region.ptrContent = std::move(previous);
        region.nContent = previousCount;
        region.bOfficeImage = 0;
        writeDebugLog(g_szLogPrefix, "[XML_Parser] m_bOffice=%d, ptrRegion2->type=%d", m_bOffice, region.type);
    }
    return true;
}

bool XML_Parser::Read_CanvasXML(const CString& path, const CString& mediaFolder, std::unique_ptr<stCnvs>& canvasOut,
                                int socket)
{
    g_nWindowMedia = 0;
    g_nMovieMedia = 0;
    m_bOffice = 0;
    auto root = openDocument(path, "Canvas", " : An error occurs when opening a canvas XML, please check.\nFile: ",
                             " : Root is not canvas!");
    if (!root)
        return false;
    writeDebugLog(g_szLogPrefix, "Open canvas xml->\n File: %s", path.c_str());

    // Everything is built here and handed over only when the whole canvas was read.
    auto canvas = std::make_unique<stCnvs>();
    m_thumbnails.begin();
    struct EndCollecting {
        ThumbnailBatch& batch;
        ~EndCollecting() { batch.discard(); }
    } endCollecting{m_thumbnails};
    readCanvasAttributes(*root, *canvas);

    int regionCount = m_xml.SelectNodes("//Region")->GetLength();
    if (regionCount < 0 || regionCount > kMaxRegions) {
        writeDebugLog(g_szLogPrefix, " : A canvas holds at most %d regions, this one %d", kMaxRegions, regionCount);
        m_xml.Close();
        return false;
    }
    canvas->nRegion = static_cast<uint8_t>(regionCount);
    canvas->ptrRegion.resize(static_cast<size_t>(regionCount));
    writeDebugLog(g_szLogPrefix, "ptrCnvs->nRegione=%d", regionCount);

    for (int j = 0; j < regionCount; ++j) {
        stRegion& region = canvas->ptrRegion[static_cast<size_t>(j)];
        CString z = std::to_string(j);
        // The media readers address the region by its Z text, so its geometry comes from the
        // same Region element: the first whose Z is the region number.
        auto element = m_xml.SelectSingleNode("//Region[@Z='" + z + "']");
        auto media = m_xml.SelectNodes("//Region[@Z='" + z + "']/Media");
        // Read as the unsigned 32 bits they are written in: "-10" comes out as -10.
        const auto x = static_cast<int32_t>(DocumentValue::toUnsigned(element->GetAttribute("X")));
        const auto y = static_cast<int32_t>(DocumentValue::toUnsigned(element->GetAttribute("Y")));
        region.X = std::clamp(x, -kMaxRegionOffset, kMaxRegionOffset);
        region.Y = std::clamp(y, -kMaxRegionOffset, kMaxRegionOffset);
        if (region.X != x || region.Y != y)
            writeDebugLog(g_szLogPrefix, " : Region %d at (%d, %d) lies beyond any screen, placed at (%d, %d)", j, x,
                          y, region.X, region.Y);
        region.Width = static_cast<uint16_t>(DocumentValue::toUnsigned(element->GetAttribute("Width")));
        region.Height = static_cast<uint16_t>(DocumentValue::toUnsigned(element->GetAttribute("Height")));
        int mediaCount = std::max(media->GetLength(), 0);
        writeDebugLog(g_szLogPrefix, "i=%d", j);
        writeDebugLog(g_szLogPrefix, "Width=%d, Height=%d", region.Width, region.Height);
        writeDebugLog(g_szLogPrefix, "nMedia=%d", mediaCount);

        CString lastType;
        for (int i = 0; i < mediaCount; ++i) {
            lastType = media->GetItem(i)->GetAttribute("Type");
            writeDebugLog(g_szLogPrefix, "type=%s", lastType.c_str());
            bool read = readMedia(j, lastType, region, mediaFolder, socket);
            keepListConsistent(region);
            if (!read) {
                writeDebugLog(g_szLogPrefix, "%s", failureMessage(lastType));
                m_xml.Close();
                return false;
            }
        }
        if (region.type > ZONE_EXTLINPUT)
            writeDebugLog(g_szLogPrefix, "ptrRegion2->type= invalid");
        else if (lastType != "OfficeImage")
            writeDebugLog(g_szLogPrefix, "ptrRegion2->type=%d", region.type);
    }

    m_thumbnails.run(*canvas, [this](CString& picture, int width, int height, int aspect, bool forceJpeg) {
        return MakeThumbnail(picture, width, height, aspect, forceJpeg);
    });
    canvasOut = std::move(canvas);
    m_xml.Close();
    return true;
}
