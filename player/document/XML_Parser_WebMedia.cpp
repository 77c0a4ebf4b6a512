// The media lists of the web zone: "Web" (pages by URL) and "Widget" (HTML pages in the media folder).

#include "DocumentValue.h"
#include "MediaListFrame.h"
#include "MediaPath.h"
#include "PlayerLog.h"
#include "XML_Parser.h"

bool XML_Parser::Read_WebMedia(int nRegion, const CString& /*mediaType*/, stRegion* region, CXml* xml,
                               const CString& /*mediaFolder*/, int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "Web");
    return frame.readList<stContent>(*region, ContentKind::Media, [&](size_t i, stContent& content) {
        frame.readTiming(i, content);
        // These three arrive as attribute text and are converted here, whereas the URL goes
        // through the frame's text().
        content.scrollX = DocumentValue::toUnsigned(frame.contentAttribute(i, "X"));
        content.scrollY = DocumentValue::toUnsigned(frame.contentAttribute(i, "Y"));
        content.zoom = DocumentValue::toUnsigned(frame.contentAttribute(i, "Zoom"));
        // The address is taken as written; the web zone finds out whether it loads.
        if (frame.text(i, "URL", content.path))
            writeDebugLog(g_szLogPrefix, "Web File path: %s", content.path.c_str());
        // No refresh time is read for a page; the field is fixed at 0.
        content.refreshTime = 0;
    });
}

// Runs the steps itself instead of using readList, which lets a missing HtmlName end the loop. The
// list is made only after selectContents() has succeeded, as its size comes from contentCount().
bool XML_Parser::Read_WidgetMedia(int nRegion, const CString& /*mediaType*/, stRegion* region, CXml* xml,
                                  const CString& mediaFolder, int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "Widget");
    if (!frame.readBkColor(*region))
        return false;
    if (!frame.readRepeatInfiniteOrNone(*region))
        return false;
    if (!frame.selectContents())
        return false;

    ContentList list = ContentList::make(ContentKind::Media, frame.contentCount());
    auto records = list.records<stContent>();
    for (size_t i = 0; i < records.size() && !frame.failed(); ++i) {
        stContent& content = records[i];
        frame.readTiming(i, content);
        CString page;
        // Leaves the remaining records unread, but finish below still runs and decides the result.
        if (!frame.text(i, "HtmlName", page))
            break;
        // A page that join refuses is logged and gets no siteFolder; its record stays in the list
        // and the loop goes on.
        if (!MediaPath::join(mediaFolder, page, content.path))
            writeDebugLog(g_szLogPrefix, " : Widget page outside the media folder: %s", page.c_str());
        else
            content.siteFolder = MediaPath::topFolder(mediaFolder, page);
        // No X, Y or Zoom is read for a widget, so the fields that Read_WebMedia takes from
        // attributes get fixed values.
        content.scrollX = 0;
        content.scrollY = 0;
        content.zoom = 100;
        writeDebugLog(g_szLogPrefix, "Widget File path: %s", content.path.c_str());
    }
    return frame.finish(*region, std::move(list));
}
