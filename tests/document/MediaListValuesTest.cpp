// What each reader makes of a complete list, and the value rules every reader shares: numbers as
// 32-bit unsigned decimal text, small numbers in 8 bits, exact flags and keywords, Repeat texts,
// colours, and the border line of the text family.

#include "MediaListFixtures.h"

#include <gtest/gtest.h>

using namespace medialist_kit;
using doctest_support::captureLog;
using doctest_support::logHas;

namespace {

// Returns a copy of the fixture, so callers can edit its document freely. An unknown type records
// a test failure and yields an empty fixture; the caller then goes on and fails on the empty text
// as well.
ListFixture fixture(const std::string& type)
{
    for (ListFixture& f : listFixtures())
        if (f.type == type)
            return f;
    ADD_FAILURE() << "no fixture " << type;
    return {};
}

const char* kText = "//Region[@Z='0']/Media[@Type='Text']";

// The text list's first record after one element's text was replaced.
stTextContent readTextWith(const std::string& relative, const std::string& value, stRegion& region)
{
    // Everything but the one replaced text stays as in the Text fixture, so a test can blame a
    // changed value on its own edit. A path that selects nothing would leave the document as it
    // was.
    const std::string document = withText(fixture("Text").document, std::string(kText) + "/" + relative, value);
    captureLog([&] { EXPECT_TRUE(readText(document, "Text", region)); });
    auto records = region.ptrContent.records<stTextContent>();
    // A list without records gives a default record, so the caller's comparison fails normally
    // instead of indexing an empty list.
    return records.empty() ? stTextContent() : records[0];
}

// Only String is replaced here; the other expected values are those of the fixture itself. Other
// tests build on them, for instance on Underline being set and on the colour 65280.
TEST(MediaListValues, TextList)
{
    stRegion region;
    const stTextContent c = readTextWith("Content[1]/String", "Hello", region);
    // 4278190080 is 0xFF000000. It does not fit a signed 32-bit number, so the value shows that
    // colours are read as unsigned.
    EXPECT_EQ(region.BkColor, 4278190080u);
    EXPECT_EQ(region.repeat, 1);
    EXPECT_EQ(region.LineThickness, 3);
    EXPECT_EQ(region.LineColor, 16711680u);
    EXPECT_EQ(c.startTime, 5u);
    EXPECT_EQ(c.duration, 10u);
    EXPECT_EQ(c.text, "Hello");
    EXPECT_EQ(c.font, "Arial");
    EXPECT_EQ(c.fontSize, 24);
    EXPECT_EQ(c.bold, 1);
    EXPECT_EQ(c.italic, 0);
    EXPECT_EQ(c.underline, 1);
    EXPECT_EQ(c.color, 65280u);
    EXPECT_EQ(c.charSpace, 2);
    EXPECT_EQ(c.hAlign, HALIGN_CENTER);
    EXPECT_EQ(c.lineSpace, 4);
    EXPECT_EQ(c.effect, EFFECT_GOLEFT);
    EXPECT_EQ(c.speed, 5);
}

TEST(MediaListValues, RSSList)
{
    stRegion region;
    // Set to the opposite of the expected result, so the 0 below must have been written by the
    // reader.
    region.repeat = 1;
    std::string log = captureLog([&] { EXPECT_TRUE(readText(fixture("RSS").document, "RSS", region)); });
    const stRSSContent& c = region.ptrContent.records<stRSSContent>()[0];
    EXPECT_EQ(region.repeat, 0);
    EXPECT_EQ(region.BkColor, 255u);
    EXPECT_EQ(c.url, "http://127.0.0.1/feed.xml");
    EXPECT_TRUE(logHas(log, "feedUrl File path: http://127.0.0.1/feed.xml"));
    EXPECT_EQ(c.refTime, 60u);
    EXPECT_EQ(c.refTag, "tag");
    // The blanks around the bar belong to the delimiter: the reader must not trim the text.
    EXPECT_EQ(c.delimiter, " | ");
    EXPECT_EQ(c.font, "Arial");
    EXPECT_EQ(c.color, 65280u);
    EXPECT_EQ(c.hAlign, HALIGN_RIGHT);
    EXPECT_EQ(c.charSpace, 0);
    EXPECT_EQ(c.lineSpace, 0);
    EXPECT_EQ(c.effect, EFFECT_GOUP);
    EXPECT_EQ(c.speed, 3);
}

TEST(MediaListValues, DateAndTimeLists)
{
    stRegion date;
    captureLog([&] { EXPECT_TRUE(readText(fixture("Date").document, "Date", date)); });
    const stDateContent& d = date.ptrContent.records<stDateContent>()[0];
    EXPECT_EQ(d.dateType, DATE_MDYW);
    EXPECT_EQ(d.showYear, 1);
    EXPECT_EQ(d.showMonth, 1);
    EXPECT_EQ(d.showDay, 0);
    EXPECT_EQ(d.showWeekDay, 1);
    EXPECT_EQ(d.delimiter, "/");
    EXPECT_EQ(d.charSpace, 2);
    EXPECT_EQ(d.lineSpace, 1);
    EXPECT_EQ(d.effect, 0);
    EXPECT_EQ(d.speed, 0);

    stRegion time;
    captureLog([&] { EXPECT_TRUE(readText(fixture("Time").document, "Time", time)); });
    const stTimeContent& t = time.ptrContent.records<stTimeContent>()[0];
    EXPECT_EQ(t.timeType, TIME_AP_HMS);
    EXPECT_EQ(t.showHour, 1);
    EXPECT_EQ(t.showMinute, 1);
    EXPECT_EQ(t.showSecond, 0);
    EXPECT_EQ(t.delimiter, ":");
    EXPECT_EQ(t.hAlign, HALIGN_RIGHT);
    EXPECT_EQ(t.effect, 0);

    // A part without its element stays hidden; an unknown date type keeps the year-first order.
    const std::string base = "//Region[@Z='0']/Media[@Type='Date']/Content[1]/";
    // Three edits are stacked on one document, each working on the result of the one before:
    // WeekDay is removed, DateType gets a lower-case keyword and the Year flag gets "TRUE". None
    // of them makes the reader refuse the list.
    std::string document = without(fixture("Date").document, base + "WeekDay");
    document = withText(document, base + "DateType", "ymdw");
    document = withText(document, base + "Year/@View", "TRUE");
    stRegion other;
    captureLog([&] { EXPECT_TRUE(readText(document, "Date", other)); });
    const stDateContent& o = other.ptrContent.records<stDateContent>()[0];
    EXPECT_EQ(o.showWeekDay, 0);
    // The flag text is compared exactly, so "TRUE" does not count as true and the year is hidden.
    EXPECT_EQ(o.showYear, 0);
    EXPECT_EQ(o.dateType, DATE_YMDW);
}

TEST(MediaListValues, DataServiceList)
{
    stRegion region;
    std::string log =
        captureLog([&] { EXPECT_TRUE(readText(fixture("DataService").document, "DataService", region)); });
    const stDataServiceContent& c = region.ptrContent.records<stDataServiceContent>()[0];
    EXPECT_EQ(c.serverIP, "127.0.0.1");
    EXPECT_EQ(c.serverPort, 8080u);
    EXPECT_TRUE(logHas(log, "Zenthar Server URL: 127.0.0.1"));
    EXPECT_TRUE(logHas(log, "Zenthar Server PortNumber: 8080"));
    EXPECT_EQ(c.serviceName, "svc");
    EXPECT_EQ(c.dataTable, "tbl");
    EXPECT_EQ(c.dataColumn, "col");
    EXPECT_EQ(c.selectColumn, "a,b");
    EXPECT_EQ(c.dataCount, 7u);  // from the n-th "Contents" element
    EXPECT_EQ(c.refreshTime, 30u);
    EXPECT_EQ(c.text, "Value: ");
    EXPECT_EQ(c.effect, EFFECT_NONE);
    EXPECT_EQ(c.charSpace, 0);
    EXPECT_TRUE(c.serverKey.empty());
    EXPECT_EQ(c.serviceIndex, 0);

    // A port that does not begin with a digit reads as 0, and the list is still accepted. Callers
    // therefore cannot take a successful read as proof of a usable port.
    const std::string port = "//Region[@Z='0']/Media[@Type='DataService']/Content[1]/ZentharPort";
    stRegion other;
    captureLog([&] {
        EXPECT_TRUE(readText(withText(fixture("DataService").document, port, "http"), "DataService", other));
    });
    EXPECT_EQ(other.ptrContent.records<stDataServiceContent>()[0].serverPort, 0u);
}

TEST(MediaListValues, WebWidgetStreamAndInputLists)
{
    stRegion web;
    std::string log = captureLog([&] { EXPECT_TRUE(readText(fixture("Web").document, "Web", web)); });
    const stContent& w = web.ptrContent.records<stContent>()[0];
    EXPECT_EQ(w.path, "http://127.0.0.1/page.html");
    EXPECT_TRUE(logHas(log, "Web File path: http://127.0.0.1/page.html"));
    EXPECT_EQ(w.scrollX, 10u);
    EXPECT_EQ(w.scrollY, 20u);
    EXPECT_EQ(w.zoom, 150u);
    EXPECT_EQ(w.refreshTime, 0u);

    stRegion noZoom;
    captureLog([&] {
        // The XPath may select an attribute as well as an element. With Zoom gone the list is
        // still read and the zoom stays at 0; the reader puts no 100 in its place.
        EXPECT_TRUE(readText(without(fixture("Web").document, "//Content/@Zoom"), "Web", noZoom));
    });
    EXPECT_EQ(noZoom.ptrContent.records<stContent>()[0].zoom, 0u);

    stRegion widget;
    // This test creates no /srv/Media folder. The expected path comes from joining the media
    // folder with the fixture's text, and the read succeeds without the test supplying the page.
    log = captureLog([&] { EXPECT_TRUE(readText(fixture("Widget").document, "Widget", widget, "/srv/Media")); });
    const stContent& g = widget.ptrContent.records<stContent>()[0];
    EXPECT_EQ(g.path, "/srv/Media/clock/index.html");
    EXPECT_TRUE(logHas(log, "Widget File path: /srv/Media/clock/index.html"));
    EXPECT_EQ(g.zoom, 100u);
    EXPECT_EQ(g.scrollX, 0u);

    stRegion stream;
    captureLog([&] { EXPECT_TRUE(readText(fixture("StrmMovie").document, "StrmMovie", stream)); });
    const stContent& s = stream.ptrContent.records<stContent>()[0];
    EXPECT_EQ(s.path, "rtsp://127.0.0.1/live");
    EXPECT_EQ(s.mute, 1);
    EXPECT_EQ(s.volume, 80);

    stRegion input;
    captureLog([&] { EXPECT_TRUE(readText(fixture("ExtlInput").document, "ExtlInput", input)); });
    const stContent& x = input.ptrContent.records<stContent>()[0];
    EXPECT_EQ(x.inputType, 1);
    EXPECT_EQ(x.mute, 0);
    EXPECT_EQ(x.volume, 50);

    // Composite is 0, so an unknown input cannot be reported as 0 and gets -1 instead. The
    // keywords are case-sensitive: "SVideo" gives 1 but "svideo" gives -1. In all five cases the
    // list itself is accepted.
    const struct {
        const char* text;
        int inputType;
    } inputs[] = {{"Composite", 0}, {"SVideo", 1}, {"svideo", -1}, {"", -1}, {"HDMI", -1}};
    for (const auto& c : inputs) {
        stRegion region;
        const std::string document =
            withText(fixture("ExtlInput").document, "//Region[@Z='0']/Media/Content[1]/InputType", c.text);
        captureLog([&] { EXPECT_TRUE(readText(document, "ExtlInput", region)); });
        EXPECT_EQ(region.ptrContent.records<stContent>()[0].inputType, c.inputType) << c.text;
    }
}

// Each text is tried on a colour of the list and on one of a content, as both must follow the same
// rule. Leading blanks and a plus sign are skipped and reading stops at the first character that
// is no digit, so "12abc" gives 12 and "0x10" gives 0. Too large a number sticks at 4294967295
// instead of wrapping round to 0.
TEST(MediaListValues, DecimalNumbersAre32BitUnsigned)
{
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"4294967295", 4294967295u},  // opaque white
        {"255", 255u},                // a fully transparent blue
        {"4294967296", 4294967295u},  // beyond 32 bits: the largest value
        {"99999999999999999999", 4294967295u},
        {"-1", 4294967295u},          // the two's complement
        {"  42", 42u},
        {"+7", 7u},
        {"12abc", 12u},
        {"abc", 0u},
        {"", 0u},
        {"0x10", 0u},
    };
    for (const auto& c : cases) {
        stRegion region;
        const std::string document = withText(fixture("Text").document, std::string(kText) + "/BkColor", c.text);
        captureLog([&] { EXPECT_TRUE(readText(document, "Text", region)); });
        EXPECT_EQ(region.BkColor, c.value) << c.text;
        // Reads into the region that already holds a list. The new list has to replace the old
        // one: if records were appended, records[0] would still have the fixture's colour, 65280.
        stTextContent content = readTextWith("Content[1]/Character/Color", c.text, region);
        EXPECT_EQ(content.color, c.value) << c.text;
    }
}

// The text is first read as a 32-bit number and then cut to 8 bits, without clamping. 300 is 256 +
// 44 and leaves 44, 256 leaves 0, and -1 becomes 4294967295, whose low byte is 255.
TEST(MediaListValues, NarrowFieldsKeepTheLowBits)
{
    const struct {
        const char* text;
        uint8_t size;
    } sizes[] = {{"300", 44}, {"-1", 255}, {"255", 255}, {"256", 0}, {"x", 0}};
    for (const auto& c : sizes) {
        stRegion region;
        EXPECT_EQ(readTextWith("Content[1]/Character/Size", c.text, region).fontSize, c.size) << c.text;
    }
    // The volume of a stream follows the same cut, so 300 ends up as 44 and not as the loudest
    // value.
    stRegion stream;
    const std::string volume = "//Region[@Z='0']/Media/Content[1]/Volume";
    captureLog([&] { EXPECT_TRUE(readText(withText(fixture("StrmMovie").document, volume, "300"), "StrmMovie", stream)); });
    EXPECT_EQ(stream.ptrContent.records<stContent>()[0].volume, 44);
}

TEST(MediaListValues, FlagsAndKeywordsAreExact)
{
    // Only the exact text "true" sets the flag. Unlike with numbers, a leading blank is not
    // skipped, so " true" gives 0.
    const struct {
        const char* text;
        uint8_t bold;
    } flags[] = {{"true", 1}, {"false", 0}, {"TRUE", 0}, {"True", 0}, {"1", 0}, {"", 0}, {" true", 0}};
    for (const auto& c : flags) {
        stRegion region;
        EXPECT_EQ(readTextWith("Content[1]/Character/Bold", c.text, region).bold, c.bold) << c.text;
    }
    // "false" after a constructor 0 proves nothing; Underline is "true" in the fixture: check it clears.
    stRegion region;
    EXPECT_EQ(readTextWith("Content[1]/Character/Underline", "false", region).underline, 0);

    // An unknown alignment gives 0, the same value as LEFT, so the record cannot tell the two
    // apart.
    const struct {
        const char* text;
        int32_t hAlign;
    } aligns[] = {{"LEFT", 0}, {"CENTER", 1}, {"RIGHT", 2}, {"Center", 0}, {"right", 0}, {"", 0}};
    // One region serves all rounds, here and in the loop over the effects, so each read must
    // replace the list of the round before.
    for (const auto& c : aligns)
        EXPECT_EQ(readTextWith("Content[1]/HAlign", c.text, region).hAlign, c.hAlign) << c.text;

    // Here an unknown keyword does differ from a known one: NONE is 1, while "none" and "SCROLL"
    // give 0.
    const struct {
        const char* text;
        int32_t effect;
    } effects[] = {{"NONE", 1}, {"GOLEFT", 2}, {"GORIGHT", 3}, {"GOUP", 4}, {"GODOWN", 5}, {"none", 0}, {"SCROLL", 0}};
    for (const auto& c : effects)
        EXPECT_EQ(readTextWith("Content[1]/Flow/Effect", c.text, region).effect, c.effect) << c.text;
}

// INFINITE sets the flag and NONE clears it in the readers tried with them, but other texts split
// the readers. Text, Web, ExtlInput, PDF and Movie keep the region's earlier value, while Widget
// and StrmMovie clear it: "3" leaves 1 for Web and turns 1 into 0 for Widget.
TEST(MediaListValues, RepeatTexts)
{
    // (reader, Repeat text, repeat before, repeat after)
    const struct {
        const char* type;
        const char* text;
        uint8_t before;
        uint8_t after;
    } cases[] = {
        {"Text", "INFINITE", 0, 1}, {"Text", "NONE", 1, 0},     {"Text", "infinite", 1, 1}, {"Text", "3", 1, 1},
        {"Web", "3", 1, 1},         {"Web", "None", 0, 0},      {"Widget", "NONE", 1, 0},   {"Widget", "3", 1, 0},
        {"Widget", "INFINITE", 0, 1}, {"StrmMovie", "NONE", 1, 0}, {"StrmMovie", "Infinite", 1, 0},
        {"StrmSound", "INFINITE", 0, 1}, {"ExtlInput", "LOOP", 1, 1}, {"ExtlInput", "NONE", 1, 0},
        {"PDF", "2", 1, 1},         {"Movie", "x", 1, 1},       {"Movie", "NONE", 1, 0},
    };
    doctest_support::TempDir media;
    writeMediaFiles(media);
    for (const auto& c : cases) {
        const std::string document = withText(
            fixture(c.type).document, "//Region[@Z='0']/Media[@Type='" + std::string(c.type) + "']/Repeat", c.text);
        stRegion region;
        // The earlier value decides what a case can prove. INFINITE starts from 0 and NONE from 1,
        // so a reader that wrote nothing would fail; the kept texts have to end where they
        // started.
        region.repeat = c.before;
        captureLog([&] { EXPECT_TRUE(readText(document, c.type, region, media.path())); });
        EXPECT_EQ(region.repeat, c.after) << c.type << " " << c.text;
    }
}

// View has three outcomes. "true" takes thickness and colour from the element, "false" sets both
// to 0, and any other text tried here leaves the region as it was. The starting values 9 and 99
// occur nowhere in the expected results of the first two, so a kept value can be recognised.
TEST(MediaListValues, BorderLine)
{
    const std::string line = "//Region[@Z='0']/Line";
    const struct {
        const char* view;
        uint16_t thickness;
        uint32_t color;
    } cases[] = {{"true", 3, 16711680}, {"false", 0, 0}, {"TRUE", 9, 99}, {"", 9, 99}};
    for (const auto& c : cases) {
        stRegion region;
        region.LineThickness = 9;
        region.LineColor = 99;
        const std::string document = withText(fixture("Text").document, line + "/@View", c.view);
        captureLog([&] { EXPECT_TRUE(readText(document, "Text", region)); });
        EXPECT_EQ(region.LineThickness, c.thickness) << c.view;
        EXPECT_EQ(region.LineColor, c.color) << c.view;
    }
    // The line is read per content: a list without contents leaves a fresh region's line at 0.
    stRegion empty;
    // The fixture has a single Content, so removing the first one empties the list. The reader
    // accepts that and reports success with no records.
    const std::string noContent = without(fixture("Text").document, std::string(kText) + "/Content");
    captureLog([&] { EXPECT_TRUE(readText(noContent, "Text", empty)); });
    EXPECT_EQ(empty.nContent, 0);
    EXPECT_TRUE(empty.ptrContent.empty());
    EXPECT_EQ(empty.LineThickness, 0);
    EXPECT_EQ(empty.LineColor, 0u);
}

// The second content differs from the first in the fields checked below. A reader that looked
// elements up without the content's position would give the second record the values of the first,
// such as "one" or LEFT.
TEST(MediaListValues, SecondContentReadsItsOwnElements)
{
    const std::string document = canvas(
        "Text",
        std::string("<BkColor>0</BkColor><Repeat>NONE</Repeat>"
                    "<Content StartTime=\"0\" Duration=\"10\"><String>one</String>") +
            kCharacter +
            "<HAlign>LEFT</HAlign><LineSpace>0</LineSpace><Flow><Effect>NONE</Effect><Speed>1</Speed></Flow></Content>"
            "<Content StartTime=\"10\" Duration=\"20\"><String>two</String>"
            "<Character><Font>Mono</Font><Size>10</Size><Bold>false</Bold><Italic>true</Italic>"
            "<Underline>false</Underline><Color>7</Color><Space>0</Space></Character>"
            "<HAlign>RIGHT</HAlign><LineSpace>3</LineSpace><Flow><Effect>GODOWN</Effect><Speed>9</Speed></Flow></Content>");
    stRegion region;
    captureLog([&] { EXPECT_TRUE(readText(document, "Text", region)); });
    ASSERT_EQ(region.nContent, 2);
    const stTextContent& second = region.ptrContent.records<stTextContent>()[1];
    EXPECT_EQ(second.startTime, 10u);
    EXPECT_EQ(second.duration, 20u);
    EXPECT_EQ(second.text, "two");
    EXPECT_EQ(second.font, "Mono");
    EXPECT_EQ(second.italic, 1);
    EXPECT_EQ(second.hAlign, HALIGN_RIGHT);
    EXPECT_EQ(second.effect, EFFECT_GODOWN);
    EXPECT_EQ(second.speed, 9);
    // The first record is checked last, to show that reading the second content did not overwrite
    // it.
    EXPECT_EQ(region.ptrContent.records<stTextContent>()[0].text, "one");
}

}  // namespace
