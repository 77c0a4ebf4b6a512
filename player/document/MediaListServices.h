#pragma once
// What the media-list readers ask of the media folder: the media file check, problem reports,
// thumbnails, clearing old package folders and unpacking a folder package. One place that the
// readers call, so that the readers don't care which module does the work.

#include "CString.h"

#include <functional>

class MediaListServices {
public:
    enum class Check { Usable, Unreachable, WrongSize, MissingFileSize };

    // The media file check: checkName runs the name test, checkFile the existence, open and size
    // tests. Unreachable: logged, `path` emptied, "E003" with nameText reported. WrongSize: logged,
    // "E004" with the FileSize text reported, `path` kept. fileSizeText is asked only once the file
    // opened; when it answers false the answer is MissingFileSize.
    static Check checkFile(CString& path, const CString& nameText, bool checkName, bool checkFile, bool officeTexts,
                           const std::function<bool(CString&)>& fileSizeText, int socket);

    // True: `path` now names the thumbnail.
    static bool makeThumbnail(CString& path, int regionWidth, int regionHeight, int aspect, int forceJpeg);

    static bool deleteMediaSubfolders(const CString& mediaFolder);

    // True: startPath = media folder + "/" + unpacked folder + "/" + startFile.
    static bool unpackPackage(const CString& mediaFolder, const CString& packageName, CString& startPath,
                              const CString& startFile, const void* owner);

    // Keeps an unpacked folder from being removed while the region that plays it exists.
    static void holdFolder(const CString& folder, const void* owner);
};
