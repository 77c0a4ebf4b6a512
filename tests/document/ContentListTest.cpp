// The region's content list: one record kind per list, fresh records, copies.

#include "ContentList.h"
#include "DocumentRecords.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentList, RecordKindFollowsTheRegionTypeCode)
{
    // Several type codes share the Media kind, while the text-like types each have their own.
    // Codes without a list, such as -1 and 21, give None instead of an error.
    const struct {
        int type;
        ContentKind kind;
    } cases[] = {
        {ZONE_WINDOW, ContentKind::Media},   {ZONE_MOVIE, ContentKind::Media},  {ZONE_OFFICEIMAGE, ContentKind::Media},
        {ZONE_WEB, ContentKind::Media},      {ZONE_PDF, ContentKind::Media},    {ZONE_STRMMOVIE, ContentKind::Media},
        {ZONE_FOLDER, ContentKind::Media},   {ZONE_EXTLINPUT, ContentKind::Media}, {ZONE_TEXT, ContentKind::Text},
        {ZONE_RSS, ContentKind::RSS},        {ZONE_DATE, ContentKind::Date},    {ZONE_TIME, ContentKind::Time},
        {ZONE_DATASERVICE, ContentKind::DataService}, {ZONE_NULL, ContentKind::None}, {-1, ContentKind::None},
        {21, ContentKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contentKindForZoneType(c.type), c.kind) << c.type;
}

TEST(ContentList, HandsOutOnlyRecordsOfItsOwnKind)
{
    ContentList list = ContentList::make(ContentKind::Text, 3);
    EXPECT_EQ(list.kind(), ContentKind::Text);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.records<stTextContent>().size(), 3u);
    // Asking for another record type gives an empty range, so records are never read as a type
    // they were not made as.
    EXPECT_TRUE(list.records<stContent>().empty());
    EXPECT_TRUE(list.records<stRSSContent>().empty());
    EXPECT_TRUE(list.fitsZoneType(ZONE_TEXT));
    EXPECT_FALSE(list.fitsZoneType(ZONE_MOVIE));
    EXPECT_FALSE(list.fitsZoneType(ZONE_NULL));

    list.records<stTextContent>()[2].startTime = 40;
    list.records<stTextContent>()[2].fontSize = 12;
    // timing and textCommon reach the same record without naming its type, so the 40 and 12
    // written through the typed view show up here. Index 3 is one past the end and gives a null
    // pointer.
    EXPECT_EQ(list.timing(2).startTime, 40u);
    ASSERT_NE(list.textCommon(2), nullptr);
    EXPECT_EQ(list.textCommon(2)->fontSize, 12);
    EXPECT_EQ(list.textCommon(3), nullptr);

    ContentList media = ContentList::make(ContentKind::Media, 1);
    // Media records have no common text part, so a valid index also gives null; callers have to
    // test the pointer.
    EXPECT_EQ(media.textCommon(0), nullptr);
    EXPECT_EQ(media.timing(0).duration, 0u);

    list.clear();
    EXPECT_EQ(list.kind(), ContentKind::None);
    EXPECT_TRUE(list.empty());
    // An empty list fits even ZONE_MOVIE, while the filled Text list above did not fit ZONE_NULL.
    EXPECT_TRUE(list.fitsZoneType(ZONE_MOVIE));
}

TEST(ContentList, FreshRecordsHoldEmptyTextsAndZeros)
{
    ContentList list = ContentList::make(ContentKind::DataService, 1);
    const stDataServiceContent& record = list.records<stDataServiceContent>()[0];
    EXPECT_TRUE(record.serverKey.empty());
    EXPECT_EQ(record.values.size(), 250u);
    for (const auto& value : record.values)
        EXPECT_TRUE(value.empty());
    EXPECT_EQ(record.serviceIndex, 0);
    EXPECT_EQ(record.effect, 0);

    // Declared without braces, so the zeros checked below have to come from the struct itself and
    // not from the way it is created.
    const stContent content;
    EXPECT_TRUE(content.path.empty());
    EXPECT_EQ(content.zoom, 0u);
    EXPECT_EQ(content.inputType, 0);
    EXPECT_EQ(ContentList::make(ContentKind::Media, 0).size(), 0u);
}

TEST(ContentList, CopiesHoldTheirOwnTexts)
{
    stRegion region;
    region.ptrContent = ContentList::make(ContentKind::RSS, 1);
    region.ptrContent.records<stRSSContent>()[0].url = "http://127.0.0.1/a";
    // Copying a region copies its records too: changing the url in the copy must leave the first
    // region at its own value.
    stRegion copy = region;
    copy.ptrContent.records<stRSSContent>()[0].url = "http://127.0.0.1/b";
    EXPECT_EQ(region.ptrContent.records<stRSSContent>()[0].url, "http://127.0.0.1/a");

    // A new list replaces (and frees) the one the region held.
    region.ptrContent = ContentList::make(ContentKind::Media, 2);
    EXPECT_EQ(region.ptrContent.kind(), ContentKind::Media);
    // After the kind has changed, the old record type gives an empty range.
    EXPECT_TRUE(region.ptrContent.records<stRSSContent>().empty());
}

}  // namespace
