// The media lists of files in the media folder: "Window", "Movie", "Sound", "Photo",
// "OfficeImage", "Flash", "Folder" and "TouchFolder".

#include "DocumentPath.h"
#include "MediaListFrame.h"
#include "MediaPath.h"
#include "PackageFolderLocks.h"
#include "PlayerLog.h"
#include "XML_Parser.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr Keyword kAspects[] = {{"ORIGINAL", 0}, {"FIT", 1}, {"FULL", 2}};

// The most a start file may hold: the name of the item to start.
constexpr size_t kStartFileBytes = 260;

bool pathExists(const CString& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Only a regular file counts as opened (as on the system the documents come from, where a folder
// does not open as a file); O_NONBLOCK keeps a named pipe from blocking the read.
int openForReading(const CString& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The start file's text: a UTF-8 name relative to the media folder, up to the first NUL and
// without a byte-order mark or line end.
CString readStartFile(int fd)
{
    char buffer[kStartFileBytes];
    size_t used = 0;
    while (used < sizeof buffer) {
        const ssize_t got = ::read(fd, buffer + used, sizeof buffer - used);
        if (got <= 0)
            break;
        used += static_cast<size_t>(got);
    }
    CString text(buffer, used);
    text = text.substr(0, text.find('\0'));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

// A folder content names a package (content.tc); its unpacked folder holds a start file whose text
// names the item to play. The folder is held for the region (released when its canvas closes). Answers false only when the start file stays unreadable after the package
// was unpacked; a package that cannot be unpacked leaves the media folder as the path.
static bool readFolderContent(XML_Parser& parser, MediaListFrame& frame, size_t i, const CString& mediaFolder,
                              const CString& name, const stRegion* owner, stContent& content)
{
    writeDebugLog(g_szLogPrefix, "[KVJ] Original File Name :: %s", name.c_str());
    CString folderName = name.substr(0, name.size() - 3);
    writeDebugLog(g_szLogPrefix, "[KVJ] TC Remove File Name :: %s", folderName.c_str());
    CString folder;
    if (!MediaPath::join(mediaFolder, folderName, folder) || !pathExists(folder)) {
        writeDebugLog(g_szLogPrefix, "[KVJ] GetFileAttributesW :: Folder Not Exists");
        const size_t underscore = name.rfind('_');
        if (underscore != CString::npos && underscore > 0)
            folderName = name.substr(0, underscore);
    } else {
        writeDebugLog(g_szLogPrefix, "[KVJ] GetFileAttributesW :: Folder Exists");
    }
    writeDebugLog(g_szLogPrefix, "[KVJ] Final File Name :: %s", folderName.c_str());

    CString startFileName;
    if (!frame.text(i, "StartFile", startFileName))
        return false;
    CString startFile;
    if (!MediaPath::join(mediaFolder, folderName + "/" + startFileName, startFile)) {
        writeDebugLog(g_szLogPrefix, " : Start file outside the media folder: %s", startFileName.c_str());
        content.path.clear();
        return true;
    }
    // Held before the start file is opened, so that no other reader clears the folder meanwhile.
    if (MediaPath::join(mediaFolder, folderName, folder))
        PackageFolderLocks::hold(folder, owner);

    int fd = openForReading(startFile);
    bool haveFile = fd >= 0;
    if (!haveFile) {
        writeDebugLog(g_szLogPrefix, "Fail to read %s", startFile.c_str());
        CString startPath;
        if (parser.UnpackPackage(mediaFolder, name, startPath, startFileName, owner)) {
            writeDebugLog(g_szLogPrefix, "Succeed to untar and find folder");
            startFile = DocumentPath::toNative(startPath);
            fd = openForReading(startFile);
            if (fd < 0) {
                writeDebugLog(g_szLogPrefix, "Fail to read %s", startFile.c_str());
                return false;
            }
            haveFile = true;
        } else {
            writeDebugLog(g_szLogPrefix, "Fail to untar and find folder");
        }
    }
    CString item;
    if (haveFile) {
        item = readStartFile(fd);
        ::close(fd);
    }
    if (!MediaPath::join(mediaFolder, item, content.path)) {
        writeDebugLog(g_szLogPrefix, " : Start item outside the media folder: %s", item.c_str());
        content.path.clear();
    }
    return true;
}

bool XML_Parser::Read_FileMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml,
                                const CString& mediaFolder, int socket)
{
    const bool isFolder = mediaType == "Folder" || mediaType == "TouchFolder";
    const bool isOfficeImage = mediaType == "OfficeImage";
    const bool isPicture = mediaType == "Photo" || isOfficeImage;
    const bool hasSize = isPicture || mediaType == "Window" || mediaType == "Flash";

    MediaListFrame frame(*xml, nRegion, mediaType);
    if (!frame.readBkColor(*region) || !frame.readRepeat(*region))
        return false;
    CString transparency;
    if (mediaType == "Flash") {
        if (!frame.mediaText("TransParency", transparency))
            return false;
        region->TransParency = transparency == "true" ? 1 : 0;
    }
    if (!frame.selectContents())
        return false;

    ContentList list = ContentList::make(ContentKind::Media, frame.contentCount());
    DeleteMediaSubfolders(mediaFolder);

    auto records = list.records<stContent>();
    for (size_t i = 0; i < records.size() && !frame.failed(); ++i) {
        stContent& content = records[i];
        frame.readTiming(i, content);
        CString mediaIdx, name, filePath;
        frame.text(i, "Mediaidx", mediaIdx);
        frame.text(i, "Name", name);
        frame.text(i, "FilePath", filePath);  // the file is named by Name; FilePath plays no part
        if (frame.failed())
            break;
        const bool inFolder = MediaPath::join(mediaFolder, name, content.path);
        if (!inFolder)
            writeDebugLog(g_szLogPrefix, " : Media file outside the media folder: %s", name.c_str());

        if (isFolder) {
            if (!frame.mediaText("TransParency", transparency))
                break;
            region->TransParency = transparency == "true" ? 1 : 0;
            if (inFolder && name.size() > 2 && !readFolderContent(*this, frame, i, mediaFolder, name, region, content)) {
                frame.abandon();
                break;
            }
        }
        writeDebugLog(g_szLogPrefix, "File Path: %s", content.path.c_str());

        const MediaCheckResult check = CheckMediaFile(
            content.path, name, isPicture, mediaType != "Folder", false,
            [&](CString& fileSize) { return frame.text(i, "FileSize", fileSize); }, socket);
        if (check == MediaCheckResult::MissingFileSize)
            break;
        if (check == MediaCheckResult::Unreachable && isOfficeImage)
            m_bOffice = 0;

        if (hasSize) {
            frame.number(i, "Width", content.width);
            frame.number(i, "Height", content.height);
        }
        frame.keyword(i, "Aspect", content.aspect, kAspects);
        frame.flag(i, "Mute", content.mute);
        frame.number(i, "Volume", content.volume);
        frame.number(i, "PlayTime", content.playTime);
        frame.number(i, "TrEffect", content.trEffect);
        if (frame.failed())
            break;
        if (isPicture && !content.path.empty()) {
            if (m_thumbnails.collecting())
                m_thumbnails.add({nRegion, i, content.path, region->Width, region->Height, content.aspect,
                                  content.trEffect != 0});
            else
                MakeThumbnail(content.path, region->Width, region->Height, content.aspect, content.trEffect != 0);
        }
        if (mediaType == "Window")
            content.trEffect = 0;
    }

    if (!frame.failed() && isOfficeImage && !m_bOffice) {
        // The Office pictures can't all be shown: the region keeps what it had.
        writeDebugLog(g_szLogPrefix, "OfficeImage false and no ptrRegion2->ptrContent");
        return true;
    }
    return frame.finish(*region, std::move(list));
}
