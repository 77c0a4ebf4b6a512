// The media lists of documents shown page by page: "PPT", "DOC", "XLS", "PDF", and the
// OpenDocument types "ODP", "ODT", "ODS", which are read like the Office type they stand for.

#include "MediaListFrame.h"
#include "MediaPath.h"
#include "PlayerLog.h"
#include "XML_Parser.h"

namespace {

constexpr Keyword kOfficeTypes[] = {{"PPT", 7}, {"DOC", 8}, {"XLS", 9}, {"PDF", 10},
                                    {"ODP", 7}, {"ODT", 8}, {"ODS", 9}};

}  // namespace

bool XML_Parser::Read_OfficeMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml,
                                  const CString& mediaFolder, int socket)
{
    int32_t type = -1;
    if (!MediaListFrame::matchKeyword(mediaType, type, kOfficeTypes)) {
        writeDebugLog(g_szLogPrefix, " : Unknown document type %s", mediaType.c_str());
        return false;
    }
    // A list of another kind read earlier into this region goes now, before the type changes.
    if (!region->ptrContent.fitsZoneType(type)) {
        region->ptrContent.clear();
        region->nContent = 0;
    }
    region->type = type;
    const bool isPdf = mediaType == "PDF";

    MediaListFrame frame(*xml, nRegion, mediaType);
    if (!frame.readBkColor(*region) || !frame.readRepeat(*region) || !frame.selectContents())
        return false;

    ContentList list = ContentList::make(ContentKind::Media, frame.contentCount());
    auto records = list.records<stContent>();
    for (size_t i = 0; i < records.size() && !frame.failed(); ++i) {
        stContent& content = records[i];
        frame.readTiming(i, content);
        CString name;
        if (!frame.text(i, "Name", name))
            break;
        if (!MediaPath::join(mediaFolder, name, content.path))
            writeDebugLog(g_szLogPrefix, " : Document outside the media folder: %s", name.c_str());
        writeDebugLog(g_szLogPrefix, "Office File path: %s", content.path.c_str());

        const MediaCheckResult check = CheckMediaFile(
            content.path, name, isPdf, true, true,
            [&](CString& fileSize) { return frame.text(i, "FileSize", fileSize); }, socket);
        if (check == MediaCheckResult::MissingFileSize)
            break;
        // In a document list a size difference also makes the content unplayable.
        if (check == MediaCheckResult::WrongSize)
            content.path.clear();

        frame.number(i, "StartPage", content.startPage);
        frame.flag(i, "Slideshow", content.slideShow);
        frame.number(i, "SlideTime", content.slideTime);
    }
    return frame.finish(*region, std::move(list));
}
