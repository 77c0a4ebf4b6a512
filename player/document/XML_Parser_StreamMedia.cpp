// The media lists of streamed video and sound ("StrmMovie", "StrmSound") and of external inputs.

#include "MediaListFrame.h"
#include "XML_Parser.h"

namespace {

constexpr Keyword kInputTypes[] = {{"Composite", 0}, {"SVideo", 1}};

}  // namespace

// If one of the first three steps refuses, the method returns before a list is made and finish is
// not reached.
bool XML_Parser::Read_StreamMedia(int nRegion, const CString& mediaType, stRegion* region, CXml* xml)
{
    MediaListFrame frame(*xml, nRegion, mediaType);
    if (!frame.readBkColor(*region))
        return false;
    if (!frame.readRepeatInfiniteOrNone(*region))
        return false;
    if (!frame.selectContents())
        return false;

    ContentList list = ContentList::make(ContentKind::Media, frame.contentCount());
    auto records = list.records<stContent>();
    // failed() is checked before each record, so reading stops after the one that went wrong;
    // finish is still called and gives the result.
    for (size_t i = 0; i < records.size() && !frame.failed(); ++i) {
        stContent& content = records[i];
        frame.readTiming(i, content);
        frame.text(i, "URL", content.path);
        CString mute;
        // Only the exact text "true" mutes; other text gives 0, and when text() returns false the
        // field stays as it was.
        if (frame.text(i, "Mute", mute))
            content.mute = mute == "true" ? 1 : 0;
        frame.number(i, "Volume", content.volume);
    }
    return frame.finish(*region, std::move(list));
}

bool XML_Parser::Read_ExtlInputMedia(int nRegion, stRegion* region, CXml* xml, const CString& /*mediaFolder*/,
                                     int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "ExtlInput");
    return frame.readList<stContent>(*region, ContentKind::Media, [&](size_t i, stContent& content) {
        frame.readTiming(i, content);
        // 0 already stands for Composite, so -1 is set first to mark a type that keyword() has not
        // filled in.
        content.inputType = -1;
        frame.keyword(i, "InputType", content.inputType, kInputTypes);
        frame.flag(i, "Mute", content.mute);
        frame.number(i, "Volume", content.volume);
    });
}
