// The media lists of the clock regions: "Date" and "Time". Neither flows: effect and speed stay 0.

#include "MediaListFrame.h"
#include "XML_Parser.h"

namespace {

// Each row pairs the keyword as the document spells it with the constant stored in dateType, so a
// new date order needs its row here before Read_DateMedia can match it.
constexpr Keyword kDateTypes[] = {{"YMDW", DATE_YMDW}, {"MDYW", DATE_MDYW}, {"DMYW", DATE_DMYW}};
constexpr Keyword kTimeTypes[] = {{"HMS", TIME_HMS}, {"AP_HMS", TIME_AP_HMS}};

// Delimiter, character style, spacing and alignment: the same elements in a date and a time.
void readLayout(MediaListFrame& frame, size_t i, stTextCommon& content, CString& delimiter)
{
    // The delimiter has its own reference because each caller passes the field of its own content
    // type, while the other values are reached through the shared stTextCommon part.
    frame.text(i, "Delimiter", delimiter);
    frame.readCharacter(i, content);
    frame.smallNumber(i, "Character/Space", content.charSpace);
    frame.keyword(i, "HAlign", content.hAlign, MediaListFrame::kHAlign);
    frame.smallNumber(i, "LineSpace", content.lineSpace);
}

}  // namespace

bool XML_Parser::Read_DateMedia(int nRegion, const CString& /*mediaType*/, stRegion* region, CXml* xml,
                                const CString& /*mediaFolder*/, int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "Date");
    // The callback returns nothing and drops the result of each read, so a failed read can reach
    // the caller only through the frame and what readList returns.
    return frame.readList<stDateContent>(*region, ContentKind::Date, [&](size_t i, stDateContent& content) {
        frame.readTiming(i, content);
        // This takes the region, not the content, so with several contents every call works on the
        // same region.
        frame.readLine(*region);
        frame.keyword(i, "DateType", content.dateType, kDateTypes);
        // The View flags are stored apart from the order: "MDYW" gives DATE_MDYW whichever parts
        // are shown.
        frame.attributeFlag(i, "Year", "View", content.showYear);
        frame.attributeFlag(i, "Month", "View", content.showMonth);
        frame.attributeFlag(i, "Day", "View", content.showDay);
        frame.attributeFlag(i, "WeekDay", "View", content.showWeekDay);
        readLayout(frame, i, content, content.delimiter);
    });
}

bool XML_Parser::Read_TimeMedia(int nRegion, const CString& /*mediaType*/, stRegion* region, CXml* xml,
                                const CString& /*mediaFolder*/, int /*socket*/)
{
    MediaListFrame frame(*xml, nRegion, "Time");
    return frame.readList<stTimeContent>(*region, ContentKind::Time, [&](size_t i, stTimeContent& content) {
        frame.readTiming(i, content);
        frame.readLine(*region);
        // Matched against kTimeTypes, so "AP_HMS" stores TIME_AP_HMS; the three flags below don't
        // alter it.
        frame.keyword(i, "TimeType", content.timeType, kTimeTypes);
        frame.attributeFlag(i, "Hour", "View", content.showHour);
        frame.attributeFlag(i, "Minute", "View", content.showMinute);
        frame.attributeFlag(i, "Second", "View", content.showSecond);
        readLayout(frame, i, content, content.delimiter);
    });
}
