#pragma once
// The reader of the player's documents: schedules, playlists, canvases and the media lists of a
// canvas's regions. It owns one CXml, which reads one document after the other. The document-level
// readers live in XML_Parser.cpp; each media list reader and the media file helpers in their own
// XML_Parser_*.cpp file.

#include "CString.h"
#include "CXml.h"
#include "DocumentRecords.h"
#include "MediaCheckResult.h"
#include "ThumbnailBatch.h"

#include <cstdint>
#include <functional>
#include <memory>

class CXmlNode;

class XML_Parser {
public:
    XML_Parser() = default;
    XML_Parser(const XML_Parser&) = delete;
    XML_Parser& operator=(const XML_Parser&) = delete;

    // A schedule file into an empty stSchd; hands back the media folder. True when read.
    bool Read_ScheduleXML(const CString& path, stSchd* schd, CString& mediaPath);
    // A playlist file into a stPlst that holds no canvases yet. True when read.
    bool Read_PlaylistXML(const CString& path, stPlst* plst);
    // A canvas file. True: `canvas` holds the new canvas record. False: `canvas` is untouched and
    // everything built so far is released. `socket` carries problem reports (-1: none).
    bool Read_CanvasXML(const CString& path, const CString& mediaFolder, std::unique_ptr<stCnvs>& canvas, int socket);

    // Media list readers: fill the region's contents from the Media element of region `nRegion`.
    // False when a required element is missing or the list cannot be held.
    bool Read_FileMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);
    bool Read_TextMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);
    bool Read_RSSMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);
    bool Read_DateMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);
    bool Read_TimeMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);
    bool Read_DataServiceMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);
    bool Read_OfficeMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);
    bool Read_WebMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);
    bool Read_WidgetMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);
    bool Read_StreamMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml);
    bool Read_ExtlInputMedia(int nRegion, stRegion* region, CXml* xml, const CString& mediaFolder, int socket);

    // Media files: thumbnails, unpacked package folders, problem reports.
    bool MakeThumbnail(CString& path, int width, int height, int aspect, bool forceJpeg);
    // The same for a PC with `processors` usable processors (fewer than three halve the copy).
    bool MakeThumbnail(CString& path, int width, int height, int aspect, bool forceJpeg, int processors);
    bool DeleteMediaSubfolders(const CString& mediaFolder);
    int DeleteFolderTree(const CString& folder, int depth);
    bool ReportProblem(int socket, const CString& code, const CString& text);
    // The folder found is held for `owner` (PackageFolderLocks) so that no reading of another
    // region or channel removes it while it plays.
    bool UnpackPackage(const CString& mediaFolder, const CString& package, CString& startPath, const CString& startFile,
                       const void* owner = nullptr);
    // The media file check of one content file. checkAnsi: the name test; checkExistence: the file
    // tests (false for "Folder"); officeTexts: the Office/PDF list's log wording. fileSizeText is
    // asked for the FileSize text once the file is open (false: the element is missing).
    MediaCheckResult CheckMediaFile(CString& path, const CString& nameText, bool checkAnsi, bool checkExistence,
                                    bool officeTexts, const std::function<bool(CString&)>& fileSizeText, int socket);

    // Set while an "OfficeImage" list is read; cleared when its documents cannot be shown as pictures.
    uint8_t m_bOffice = 0;

private:
    // Opens the document and checks its root's name; on failure logs the given line and closes.
    // `openError` is the text the path follows.
    std::unique_ptr<CXmlNode> openDocument(const CString& path, const char* rootName, const char* openError,
                                           const char* rootError);
    bool readMedia(int nRegion, const CString& type, stRegion& region, const CString& mediaFolder, int socket);
    bool readOfficeImages(int nRegion, stRegion& region, const CString& mediaFolder, int socket);

    CXml m_xml;
    // Collecting while a canvas is read; a media list read on its own makes its copies at once.
    ThumbnailBatch m_thumbnails;
};
