// The text family without a display: lines, flow positions, date and time formats, and the text
// zone's time line on a virtual clock.
#include "CDateViewer.h"
#include "CTextViewer.h"
#include "CTimeViewer.h"
#include "ClockFormat.h"
#include "DocumentRecords.h"
#include "FlowMotion.h"
#include "TextLines.h"
#include "VirtualClock.h"
#include "ZoneGlobals.h"
#include "ZoneMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

template <class Record>
stRegion textRegion(int type, ContentKind kind, const Record& content, bool repeat = false, int width = 800)
{
    stRegion region;
    region.type = type;
    region.Width = static_cast<uint16_t>(width);
    region.Height = 200;
    region.repeat = repeat ? 1 : 0;
    region.ptrContent = ContentList::make(kind, 1);
    region.ptrContent.records<Record>()[0] = content;
    region.nContent = 1;
    return region;
}

stTextContent text(const std::string& value, uint32_t start = 0, uint32_t duration = 10, int effect = EFFECT_NONE)
{
    stTextContent c;
    c.text = value;
    c.startTime = start;
    c.duration = duration;
    c.effect = effect;
    c.font = "DejaVu Sans";
    c.fontSize = 24;
    c.speed = 5;
    c.color = 0xFFFF00;
    return c;
}

TEST(TextLines, SplitsAtTheLineMarkers)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"one line", {"one line"}},
        {"a;nl;b;nl;", {"a", "b", ""}},
        {";nl;", {"", ""}},
        {"", {""}},
        {";skeep;", {}},
        {" ;skeep;", {" ;skeep;"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextLines::split(c.text), c.lines) << c.text;

    // 300 pieces: the first 250 are kept, the rest dropped and counted.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += std::to_string(i) + (i < 299 ? ";nl;" : "");
    size_t dropped = 0;
    auto lines = TextLines::split(many, &dropped);
    ASSERT_EQ(lines.size(), TextLines::kMaxLines);
    EXPECT_EQ(lines.back(), "249");
    EXPECT_EQ(dropped, 50u);
}

TEST(TextLines, InnerDelimiterDropsTheFirstAndLastCharacter)
{
    struct Case {
        const char* delimiter;
        const char* inner;
    } cases[] = {{"a/b", "/"}, {" | ", "|"}, {"[ | ]", " | "}, {"ab", ""}, {"a", ""}, {"", ""},
                 {"\xC3\xA9-\xC3\xA9", "-"}, {"x\xE2\x80\xA2x", "\xE2\x80\xA2"}};
    for (const Case& c : cases)
        EXPECT_EQ(TextLines::innerDelimiter(c.delimiter), c.inner) << c.delimiter;
}

TEST(FlowMotion, BlocksLeaveAndComeBackFromTheOppositeEdge)
{
    // Zone 100 x 50, block 300 x 80.
    const FlowMotion::Geometry g{100, 50, 300, 80};
    struct Case {
        int effect;
        int64_t travelled;
        int offset;
    } cases[] = {
        {EFFECT_GOLEFT, 0, 0},     {EFFECT_GOLEFT, 300, -300},  // last position with a pixel of the block left
        {EFFECT_GOLEFT, 301, 100}, {EFFECT_GOLEFT, 302, 99},    // back in at the right edge
        {EFFECT_GOLEFT, 301 + 401, 100},                        // one whole cycle later
        {EFFECT_GORIGHT, 100, 100}, {EFFECT_GORIGHT, 101, -300}, {EFFECT_GORIGHT, 102, -299},
        {EFFECT_GOUP, 80, -80},    {EFFECT_GOUP, 81, 50},       {EFFECT_GOUP, 81 + 131, 50},
        {EFFECT_GODOWN, 49, 49},   {EFFECT_GODOWN, 50, -80},    {EFFECT_GODOWN, 50 + 130, -80},
        {EFFECT_NONE, 500, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlowMotion::offsetAfter(c.effect, g, c.travelled), c.offset)
            << "effect " << c.effect << " after " << c.travelled;
}

TEST(FlowMotion, PositionFollowsTheTimeAndPausesHoldIt)
{
    FlowMotion motion;
    motion.setup(EFFECT_GOLEFT, 0.2, {100, 50, 1000, 50});  // 200 px/s
    motion.restart(1'000'000);
    EXPECT_EQ(motion.offsetAt(1'000'000), 0);
    EXPECT_EQ(motion.offsetAt(1'016'667), -3);
    EXPECT_EQ(motion.offsetAt(1'500'000), -100);
    // Frames at 60 Hz advance by 3 or 4 pixels, never more or less.
    int last = 0;
    for (int frame = 1; frame < 290; ++frame) {
        const int offset = motion.offsetAt(1'000'000 + frame * 16'667);
        EXPECT_GE(last - offset, 3);
        EXPECT_LE(last - offset, 4);
        last = offset;
    }
    motion.restart(0);
    motion.pause(1'000'000);
    EXPECT_EQ(motion.offsetAt(5'000'000), -200);
    motion.resume(9'000'000);
    EXPECT_EQ(motion.offsetAt(9'500'000), -300);
}

TEST(ClockFormat, PartsInTheirOrderJoinedByTheInnerDelimiter)
{
    auto date = [](int type, bool y, bool m, bool d, bool w, const char* delimiter) {
        stDateContent c;
        c.dateType = type;
        c.showYear = y;
        c.showMonth = m;
        c.showDay = d;
        c.showWeekDay = w;
        c.delimiter = delimiter;
        return ClockFormat::date(c);
    };
    EXPECT_EQ(date(DATE_YMDW, true, true, true, false, "x-x"), "%Y-%m-%d");
    EXPECT_EQ(date(DATE_MDYW, true, true, true, true, "a/a"), "%m/%d/%Y/%a");
    EXPECT_EQ(date(DATE_DMYW, true, false, true, false, "a.a"), "%d.%Y");
    EXPECT_EQ(date(DATE_DMYW, false, false, false, true, "a.a"), "%a");
    EXPECT_EQ(date(DATE_YMDW, true, true, false, false, "ab"), "%Y%m");
    // A percent sign in the delimiter is text.
    EXPECT_EQ(date(DATE_YMDW, true, true, false, false, " % "), "%Y%%%m");

    auto time = [](int type, bool h, bool m, bool s) {
        stTimeContent c;
        c.timeType = type;
        c.showHour = h;
        c.showMinute = m;
        c.showSecond = s;
        c.delimiter = "[:]";
        return ClockFormat::time(c);
    };
    EXPECT_EQ(time(TIME_HMS, true, true, true), "%H:%M:%S");
    EXPECT_EQ(time(TIME_HMS, false, true, true), "%M:%S");
    EXPECT_EQ(time(TIME_AP_HMS, true, false, false), "%p %I");
    EXPECT_EQ(time(TIME_AP_HMS, true, true, false), "%p %I:%M");

    std::tm moment{};
    moment.tm_year = 2024 - 1900;
    moment.tm_mon = 2;
    moment.tm_mday = 7;
    moment.tm_hour = 15;
    moment.tm_min = 4;
    moment.tm_sec = 9;
    moment.tm_wday = 4;
    EXPECT_EQ(ClockFormat::format("%m/%d/%Y/%a", moment), "03/07/2024/Thu");
    EXPECT_EQ(ClockFormat::format("%p %I:%M", moment), "PM 03:04");
    EXPECT_EQ(ClockFormat::format("%H%%%M", moment), "15%04");
    EXPECT_EQ(ClockFormat::format("", moment), "");
}

class TextZoneTimeline : public testing::Test {
protected:
    VirtualClock clock;
    VirtualZoneHost host{clock};
};

// Nothing for the start time, the text for its duration, then blank; a repeating region plays
// the same cycle again.
TEST_F(TextZoneTimeline, StartDelayDurationAndRepeat)
{
    stRegion region = textRegion(ZONE_TEXT, ContentKind::Text, text("a;nl;b", 5, 3, EFFECT_GOLEFT), true);
    CTextViewer viewer(host);
    ASSERT_TRUE(viewer.Create({0, 0, 800, 200}));
    ASSERT_TRUE(viewer.Init(&region, 1.0));
    EXPECT_EQ(viewer.lines(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(viewer.Play());
    EXPECT_TRUE(viewer.window().visible());
    std::string seen = "blank@0 ";
    std::string last = "blank";
    clock.advance(17000, [&] {
        std::string state = viewer.blank() ? "blank" : "text";
        if (state != last)
            seen += state + "@" + std::to_string(clock.now()) + " ";
        last = state;
    });
    EXPECT_EQ(seen, "blank@0 text@5000 blank@8000 text@13000 blank@16000 ");
    EXPECT_TRUE(host.posts.empty());
    viewer.Stop();
    EXPECT_TRUE(viewer.blank());
    EXPECT_EQ(clock.liveTimers(), 0u);
}

// The trigger zone reports the end of its duration once and does not repeat.
TEST_F(TextZoneTimeline, TriggerReportsTheEndAndDoesNotRepeat)
{
    stRegion region = textRegion(ZONE_TEXT, ContentKind::Text, text("hello", 0, 4), true);
    CTextViewer viewer(host);
    ASSERT_TRUE(viewer.Create({0, 0, 800, 200}));
    ASSERT_TRUE(viewer.Init(&region, 1.0));
    viewer.SetTrigger();
    ASSERT_TRUE(viewer.Play());
    EXPECT_FALSE(viewer.blank());
    clock.advance(20000);
    ASSERT_EQ(host.count(WM_CNVSLOOP), 1u);
    EXPECT_EQ(host.posts[0].at, 4000u);
    EXPECT_TRUE(viewer.blank());

    // A failed post is logged.
    host.failPosts = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(viewer.Play());
    clock.advance(4000);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" : Can't find the ID of main thread. Error Code: 3"),
              std::string::npos);
}

// Seconds whose milliseconds pass 32 bits wait as long as a timer can, instead of wrapping round
// to a moment: 4,294,968 s would come out as 704 ms.
TEST_F(TextZoneTimeline, LongStartAndDurationDoNotWrap)
{
    for (auto [start, duration] : {std::pair<uint32_t, uint32_t>{4294968, 4}, {0, 4294968}, {0, 4294967295u}}) {
        SCOPED_TRACE(std::to_string(start) + " + " + std::to_string(duration));
        stRegion region = textRegion(ZONE_TEXT, ContentKind::Text, text("hello", start, duration), true);
        CTextViewer viewer(host);
        ASSERT_TRUE(viewer.Create({0, 0, 800, 200}));
        ASSERT_TRUE(viewer.Init(&region, 1.0));
        viewer.SetTrigger();
        ASSERT_TRUE(viewer.Play());
        const bool blankAtStart = viewer.blank();
        clock.advance(10000);
        EXPECT_EQ(viewer.blank(), blankAtStart);
        EXPECT_EQ(host.count(WM_CNVSLOOP), 0u);
        viewer.Stop();
    }
}

// ";skeep;" shows nothing; a region without contents does not play.
TEST_F(TextZoneTimeline, SkipTextAndEmptyRegion)
{
    stRegion region = textRegion(ZONE_TEXT, ContentKind::Text, text(";skeep;"));
    CTextViewer viewer(host);
    ASSERT_TRUE(viewer.Create({0, 0, 800, 200}));
    ASSERT_TRUE(viewer.Init(&region, 1.0));
    EXPECT_TRUE(viewer.lines().empty());
    EXPECT_EQ(viewer.blockWidth(), 800);
    EXPECT_EQ(viewer.blockHeight(), 200);

    stRegion empty;
    empty.type = ZONE_TEXT;
    CTextViewer none(host);
    ASSERT_TRUE(none.Create({0, 0, 800, 200}));
    none.Init(&empty, 1.0);
    EXPECT_FALSE(none.Play());
    EXPECT_FALSE(none.Show());
    EXPECT_EQ(clock.liveTimers(), 0u);
}

// Sizes, spacing and speed follow the content and the canvas scale.
TEST_F(TextZoneTimeline, FontSizeSpacingAndSpeed)
{
    auto made = [&](stTextContent c, double scale, int width) {
        auto region = std::make_unique<stRegion>(textRegion(ZONE_TEXT, ContentKind::Text, c, false, width));
        auto viewer = std::make_unique<CTextViewer>(host);
        EXPECT_TRUE(viewer->Create({0, 0, width, 200}));
        viewer->Init(region.get(), scale);
        return std::make_pair(std::move(region), std::move(viewer));
    };
    stTextContent c = text("Wide text", 0, 10, EFFECT_GOLEFT);
    c.fontSize = 200;
    auto capped = made(c, 1.0, 800);
    c.fontSize = 128;
    auto max = made(c, 1.0, 800);
    EXPECT_EQ(capped.second->font().pixelSize(), max.second->font().pixelSize());
    EXPECT_EQ(max.second->font().pixelSize(), 128);
    c.fontSize = 24;
    EXPECT_EQ(made(c, 1.0, 800).second->font().pixelSize(), 24);
    EXPECT_EQ(made(c, 2.0, 800).second->font().pixelSize(), 12);

    c.lineSpace = 9;
    c.charSpace = 3;
    auto spaced = made(c, 2.0, 800);
    EXPECT_EQ(spaced.second->lineGap(), 4);
    EXPECT_EQ(spaced.second->font().charExtra(), 2);

    // speed / 5 pixels per 10 ms, twice that for zones wider than 1920 pixels.
    c.speed = 10;
    EXPECT_DOUBLE_EQ(made(c, 1.0, 1920).second->pixelsPerMs(), 0.2);
    EXPECT_DOUBLE_EQ(made(c, 1.0, 1921).second->pixelsPerMs(), 0.4);

    // A text wider than the zone makes the block; a narrow one keeps the zone's width.
    c.text = std::string(200, 'W');
    auto wide = made(c, 1.0, 800);
    EXPECT_GT(wide.second->blockWidth(), 800);
    EXPECT_EQ(wide.second->blockHeight(), 200);
}

// A background far smaller than the display shrinks the scale towards 0: sizes and spacings divided
// by it stop at the font engine's limit instead of wrapping round to negative pixels.
TEST_F(TextZoneTimeline, TinyCanvasScaleKeepsSizesWithinReach)
{
    stTextContent c = text(std::string("line;nl;") + "line;nl;line", 0, 10, EFFECT_GOUP);
    c.fontSize = 128;
    c.lineSpace = 255;
    c.charSpace = 255;
    stRegion region = textRegion(ZONE_TEXT, ContentKind::Text, c);
    CTextViewer viewer(host);
    ASSERT_TRUE(viewer.Create({0, 0, 800, 200}));
    ASSERT_TRUE(viewer.Init(&region, 1e-9));
    EXPECT_EQ(viewer.font().pixelSize(), TextFont::kMaxPixels);
    EXPECT_EQ(viewer.lineGap(), TextFont::kMaxPixels);
    EXPECT_EQ(viewer.font().charExtra(), TextFont::kMaxPixels);
    EXPECT_GE(viewer.blockHeight(), 3 * (2 * 65535 - 1));

    TextFont cells;
    cells.configure(c, 1e-9, TextFont::SizeRule::CellPixels);
    EXPECT_GE(cells.pixelSize(), 1.0);
    EXPECT_LE(cells.pixelSize(), TextFont::kMaxPixels);
}

// Ids come from the family's counter: duration, start delay and, for a flowing text, the scroll.
TEST_F(TextZoneTimeline, TimerIdsFromTheFamilyCounter)
{
    g_nTextTimerId.reset();
    stRegion still = textRegion(ZONE_TEXT, ContentKind::Text, text("x"));
    stRegion flowing = textRegion(ZONE_TEXT, ContentKind::Text, text("x", 0, 10, EFFECT_GOUP));
    CTextViewer a(host), b(host);
    a.Create({0, 0, 10, 10});
    b.Create({0, 0, 10, 10});
    a.Init(&still, 1.0);
    b.Init(&flowing, 1.0);
    EXPECT_EQ(a.timerId(0), 6000u);
    EXPECT_EQ(a.timerId(1), 6001u);
    EXPECT_EQ(a.timerId(2), 0u);
    EXPECT_EQ(b.timerId(0), 6002u);
    EXPECT_EQ(b.timerId(2), 6004u);
    while (g_nTextTimerId.next() < 6994)
        g_nTextTimerId.take();
    CTextViewer c(host);
    c.Create({0, 0, 10, 10});
    c.Init(&flowing, 1.0);
    EXPECT_EQ(c.timerId(2), 6996u);
    EXPECT_EQ(g_nTextTimerId.next(), 6000u);
}

// The date and time zones: one line of the current local time in their format, ticking each
// second; the cell height rule gives at least one pixel.
TEST_F(TextZoneTimeline, DateAndTimeShowTheirFormat)
{
    stDateContent d;
    d.duration = 60;
    d.dateType = DATE_DMYW;
    d.showYear = d.showMonth = d.showDay = 1;
    d.delimiter = "a.a";
    d.fontSize = 1;
    stRegion dateRegion = textRegion(ZONE_DATE, ContentKind::Date, d);
    CDateViewer date(host);
    ASSERT_TRUE(date.Create({0, 0, 400, 50}));
    ASSERT_TRUE(date.Init(&dateRegion, 4.0));
    EXPECT_EQ(date.format(), "%d.%m.%Y");
    EXPECT_GE(date.lineHeight(), 1);
    ASSERT_TRUE(date.Play());
    EXPECT_EQ(date.lines()[0], ClockFormat::format("%d.%m.%Y", ClockFormat::localNow()));

    stTimeContent t;
    t.duration = 5;
    t.timeType = TIME_HMS;
    t.showHour = t.showMinute = t.showSecond = 1;
    t.delimiter = "[:]";
    t.fontSize = 40;
    stRegion timeRegion = textRegion(ZONE_TIME, ContentKind::Time, t);
    CTimeViewer time(host);
    ASSERT_TRUE(time.Create({0, 0, 400, 50}));
    ASSERT_TRUE(time.Init(&timeRegion, 1.0));
    ASSERT_TRUE(time.Play());
    EXPECT_EQ(time.format(), "%H:%M:%S");
    EXPECT_NEAR(time.lineHeight(), 40, 1);
    EXPECT_TRUE(time.flowing());  // the second tick
    clock.advance(5000);
    EXPECT_TRUE(time.blank());

    // Stop ends the second tick with every other timer of the two zones.
    date.Stop();
    time.Stop();
    EXPECT_FALSE(time.flowing());
    EXPECT_EQ(clock.liveTimers(), 0u);
}

}  // namespace
