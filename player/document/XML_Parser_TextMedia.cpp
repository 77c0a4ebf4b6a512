// The media lists of the text family that show texts: "Text" and "RSS".

#include "MediaListFrame.h"
#include "PlayerLog.h"
#include "XML_Parser.h"

// readList calls the lambda with an index and the record to fill, so this code only lists the
// parts a text has. The region is captured too, because the line settings go there instead of into
// the record.
bool XML_Parser::Read_TextMedia(int nRegion, const CString& /*mediaType*/, stRegion* region, CXml* xml,
                                const CString& /*mediaFolder*/, int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "Text");
    return frame.readList<stTextContent>(*region, ContentKind::Text, [&](size_t i, stTextContent& content) {
        frame.readTiming(i, content);
        // Takes the region and no index, so what it reads is not tied to content i, although it
        // runs for each one.
        frame.readLine(*region);
        frame.text(i, "String", content.text);
        frame.readCharacter(i, content);
        frame.smallNumber(i, "Character/Space", content.charSpace);
        frame.keyword(i, "HAlign", content.hAlign, MediaListFrame::kHAlign);
        frame.smallNumber(i, "LineSpace", content.lineSpace);
        frame.readFlow(i, content);
    });
}

// Works like Read_TextMedia, but with stRSSContent records. Only the address of the feed and how
// to show it are stored; the feed is not fetched here.
bool XML_Parser::Read_RSSMedia(int nRegion, const CString& /*mediaType*/, stRegion* region, CXml* xml,
                               const CString& /*mediaFolder*/, int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "RSS");
    return frame.readList<stRSSContent>(*region, ContentKind::RSS, [&](size_t i, stRSSContent& content) {
        frame.readTiming(i, content);
        frame.readLine(*region);
        if (frame.text(i, "URL", content.url))
            writeDebugLog(g_szLogPrefix, "feedUrl File path: %s", content.url.c_str());
        frame.number(i, "RefTime", content.refTime);
        frame.text(i, "RefTag", content.refTag);
        frame.text(i, "Delimiter", content.delimiter);
        frame.readCharacter(i, content);
        // Shares its table of alignment words with Read_TextMedia, so a change there affects both
        // kinds.
        frame.keyword(i, "HAlign", content.hAlign, MediaListFrame::kHAlign);
        // A feed has no character or line spacing.
        content.charSpace = 0;
        content.lineSpace = 0;
        frame.readFlow(i, content);
    });
}
