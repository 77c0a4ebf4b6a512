// The media lists of the text family that show texts: "Text" and "RSS".

#include "MediaListFrame.h"
#include "PlayerLog.h"
#include "XML_Parser.h"

bool XML_Parser::Read_TextMedia(int nRegion, const CString& /*mediaType*/, stRegion* region, CXml* xml,
                                const CString& /*mediaFolder*/, int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "Text");
    if (!frame.readBkColor(*region) || !frame.readRepeat(*region) || !frame.selectContents())
        return false;

    ContentList list = ContentList::make(ContentKind::Text, frame.contentCount());
    auto records = list.records<stTextContent>();
    for (size_t i = 0; i < records.size() && !frame.failed(); ++i) {
        stTextContent& content = records[i];
        frame.readTiming(i, content);
        frame.readLine(*region);
        frame.text(i, "String", content.text);
        frame.readCharacter(i, content);
        frame.smallNumber(i, "Character/Space", content.charSpace);
        frame.keyword(i, "HAlign", content.hAlign, MediaListFrame::kHAlign);
        frame.smallNumber(i, "LineSpace", content.lineSpace);
        frame.readFlow(i, content);
    }
    return frame.finish(*region, std::move(list));
}

bool XML_Parser::Read_RSSMedia(int nRegion, const CString& /*mediaType*/, stRegion* region, CXml* xml,
                               const CString& /*mediaFolder*/, int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "RSS");
    if (!frame.readBkColor(*region) || !frame.readRepeat(*region) || !frame.selectContents())
        return false;

    ContentList list = ContentList::make(ContentKind::RSS, frame.contentCount());
    auto records = list.records<stRSSContent>();
    for (size_t i = 0; i < records.size() && !frame.failed(); ++i) {
        stRSSContent& content = records[i];
        frame.readTiming(i, content);
        frame.readLine(*region);
        if (frame.text(i, "URL", content.url))
            writeDebugLog(g_szLogPrefix, "feedUrl File path: %s", content.url.c_str());
        frame.number(i, "RefTime", content.refTime);
        frame.text(i, "RefTag", content.refTag);
        frame.text(i, "Delimiter", content.delimiter);
        frame.readCharacter(i, content);
        frame.keyword(i, "HAlign", content.hAlign, MediaListFrame::kHAlign);
        // A feed has no character or line spacing.
        content.charSpace = 0;
        content.lineSpace = 0;
        frame.readFlow(i, content);
    }
    return frame.finish(*region, std::move(list));
}
