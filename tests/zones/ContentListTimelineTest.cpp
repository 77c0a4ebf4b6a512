// The content-list state machine on a virtual clock: what each zone shows when, and what it posts.
#include "CPlaceholderZone.h"
#include "CXShowMngr.h"
#include "CZoneMngr.h"
#include "DocumentGlobals.h"
#include "VirtualClock.h"
#include "ZoneFixtures.h"
#include "ZoneMessages.h"

#include <gtest/gtest.h>

#include <string>

using namespace zone_fixtures;

namespace {

// "c<i>@<ms>" when content i comes on screen, "park@<ms>" when the zone leaves it.
class Timeline {
public:
    // Adds an entry when the state differs from the last one noted. The time is that of the call,
    // so it is exact only if the clock calls back at the moment of the change. A content that
    // follows itself without parking in between leaves no new entry.
    void note(uint64_t at, const CListZone& zone)
    {
        // This also stands for a window that is on screen while the machine has no current
        // content.
        std::string state = "park";
        if (zone.window().onScreen() && zone.machine().current())
            state = "c" + std::to_string(*zone.machine().current());
        if (state != m_last) {
            m_text += (m_text.empty() ? "" : " ") + state + "@" + std::to_string(at);
            m_last = state;
        }
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    // Starts empty, which equals no state, so the first note is written whatever it is.
    std::string m_last;
};

// Lists the posts in the order they were made. An unknown message becomes "?@" instead of being
// dropped, so an unexpected post makes the comparison fail.
std::string postsText(const VirtualZoneHost& host)
{
    std::string text;
    for (const auto& post : host.posts) {
        text += text.empty() ? "" : " ";
        text += post.msg == WM_CNVSLOOP ? "LOOP@" : post.msg == WM_RESETSCHDD ? "RESET@" : "?@";
        text += std::to_string(post.at);
    }
    return text;
}

// One row of the table. Each content is given as start and duration in seconds, while runMs and
// the times in the expected texts are milliseconds: {20, 10} is on screen from 20000 to 30000.
struct TimelineCase {
    const char* name;
    int type;
    std::vector<Timing> contents;
    bool repeat;
    bool trigger;
    uint64_t runMs;
    const char* shown;
    // The PDF and Flash rows expect RESET at 0, when Play is called, and the web rows expect no
    // post. LOOP appears in the rows with a trigger, once each.
    const char* posted;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TimelineCase. Failures then print the name instead of raw bytes.
void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

class ContentListTimeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(ContentListTimeline, ShowsAndPostsOnTheVirtualClock)
{
    const TimelineCase& c = GetParam();
    VirtualClock clock;
    VirtualZoneHost host(clock);
    stRegion region = mediaRegion(c.type, c.contents, c.repeat);
    CPlaceholderZone zone(host, c.type);
    ASSERT_TRUE(zone.Create({0, 0, 800, 600}));
    ASSERT_TRUE(zone.Init(&region));
    // The trigger is set between Init and Play, so that it is in force from the first content on.
    if (c.trigger)
        zone.SetTrig();
    Timeline timeline;
    ASSERT_TRUE(zone.Play());
    // Play may show the first content at once, before the clock has moved, so time 0 is noted by
    // hand.
    timeline.note(clock.now(), zone);
    clock.advance(c.runMs, [&] { timeline.note(clock.now(), zone); });
    EXPECT_EQ(timeline.text(), c.shown);
    EXPECT_EQ(postsText(host), c.posted);
}

// Overlap: the second content is due at 5 s but waits for the first to end at 10 s. Repeat: a
// cycle is 5 s of delay and 5 s on screen, so the content returns at 15 s. Trigger: LOOP comes at
// 10 + 5 = 15 s and the last content stays, so no park follows, and with repeat set there is still
// a single LOOP. Zero duration: the content is held for 10 ms, so the next one runs from 10 to
// 2010.
INSTANTIATE_TEST_SUITE_P(
    Lists, ContentListTimeline,
    ::testing::Values(
        TimelineCase{"FirstContentStartsLate", ZONE_PDF, {{10, 10}}, false, false, 25000,
                     "park@0 c0@10000 park@20000", "RESET@0"},
        TimelineCase{"GapBetweenContentsParks", ZONE_PDF, {{0, 10}, {20, 10}}, false, false, 40000,
                     "c0@0 park@10000 c1@20000 park@30000", "RESET@0"},
        TimelineCase{"OverlapPlaysOneAfterTheOther", ZONE_WEB, {{0, 10}, {5, 10}}, false, false, 30000,
                     "c0@0 c1@10000 park@20000", ""},
        TimelineCase{"RepeatKeepsTheStartDelay", ZONE_WEB, {{5, 5}}, true, false, 21000,
                     "park@0 c0@5000 park@10000 c0@15000 park@20000", ""},
        TimelineCase{"TriggerEndsOnceAndKeepsTheLastContent", ZONE_PDF, {{0, 10}, {10, 5}}, false, true, 60000,
                     "c0@0 c1@10000", "RESET@0 LOOP@15000"},
        TimelineCase{"RepeatingTriggerDoesNotRepeat", ZONE_FLASH, {{0, 3}}, true, true, 20000, "c0@0",
                     "RESET@0 LOOP@3000"},
        TimelineCase{"ZeroDurationMovesOn", ZONE_WEB, {{0, 0}, {0, 2}}, false, false, 5000, "c0@0 c1@10 park@2010",
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentListTimelineExtra, EmptyListPlayFailsAndStaysParked)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    stRegion region = mediaRegion(ZONE_WEB, {});
    CPlaceholderZone zone(host, ZONE_WEB);
    ASSERT_TRUE(zone.Create({0, 0, 100, 100}));
    ASSERT_TRUE(zone.Init(&region));
    EXPECT_FALSE(zone.Play());
    EXPECT_FALSE(zone.window().onScreen());
    // A Play that fails must leave no timer behind, or it would fire later in a zone that shows
    // nothing.
    EXPECT_EQ(clock.liveTimers(), 0u);
}

// A canvas repeat is StopAll + PlayAll: the trigger starts over, WM_RESETSCHDD only the first time.
TEST(ContentListTimelineExtra, RepeatedPassesPostOneResetAndOneLoopEach)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    stRegion region = mediaRegion(ZONE_PHOTO, {{0, 2}, {2, 2}});
    CXShowMngr zone(host);
    ASSERT_TRUE(zone.Create({0, 0, 800, 600}));
    ASSERT_TRUE(zone.Init(&region));
    zone.SetTrig();
    ASSERT_TRUE(zone.Play());
    for (int pass = 0; pass < 3; ++pass) {
        // The count is taken before the clock moves, so each pass is checked for exactly one more
        // LOOP. A pass lasts 2 + 2 = 4 s.
        size_t loops = host.count(WM_CNVSLOOP);
        clock.advance(4000);
        ASSERT_EQ(host.count(WM_CNVSLOOP), loops + 1) << "pass " << pass;
        zone.Stop();
        // The Play after the third pass begins a fourth that gets no time, so the expected text
        // ends at LOOP@12000.
        ASSERT_TRUE(zone.Play());
    }
    EXPECT_EQ(host.count(WM_RESETSCHDD), 1u);
    EXPECT_EQ(postsText(host), "RESET@0 LOOP@4000 LOOP@8000 LOOP@12000");
}

// With a movie in the canvas the picture timers run early: durations 60 ms, the first delay 180 ms.
TEST(ContentListTimelineExtra, PictureTimersRunEarlyBesideAMovie)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    stRegion region = mediaRegion(ZONE_PHOTO, {{2, 3}, {5, 3}, {10, 2}});
    // The count of movies is a global shared with other tests, so it is saved here and put back
    // right after Init. The zone keeps the value it derived by then, as early() and the timeline
    // show afterwards.
    const int movies = g_nMovieMedia;
    g_nMovieMedia = 1;
    CXShowMngr zone(host);
    ASSERT_TRUE(zone.Create({0, 0, 800, 600}));
    ASSERT_TRUE(zone.Init(&region));
    g_nMovieMedia = movies;
    EXPECT_EQ(zone.early(), 15);
    Timeline timeline;
    ASSERT_TRUE(zone.Play());
    timeline.note(clock.now(), zone);
    clock.advance(20000, [&] { timeline.note(clock.now(), zone); });
    // c1 follows c0 at once (5 == 2 + 3); the gap to c2 is (10 - 8) s less 60 ms.
    EXPECT_EQ(timeline.text(), "park@0 c0@1820 c1@4760 park@7700 c2@9640 park@11580");
}

TEST(ContentListTimelineExtra, FailedPostIsLoggedAndPlayGoesOn)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    host.failPosts = true;
    stRegion region = mediaRegion(ZONE_PDF, {{0, 1}});
    CPlaceholderZone zone(host, ZONE_PDF);
    ASSERT_TRUE(zone.Create({0, 0, 10, 10}));
    ASSERT_TRUE(zone.Init(&region));
    zone.SetTrig();
    // Capturing begins before Play, because a PDF zone posts its RESET inside that call.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(zone.Play());
    clock.advance(2000);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Can't find the ID of main thread. Error Code: 3"), std::string::npos) << log;
    // The content ended at 1 s and the clock stands at 2 s. The trigger keeps the last content on
    // screen even though its post failed.
    EXPECT_TRUE(zone.window().onScreen());
}

}  // namespace

namespace {

// A frame follows its first content only: shown from its start for its duration, each cycle.
TEST(FramePlayback, RepeatingFrameShowsEachCycle)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    // The second content would start at 0 and last 50 s. If it counted, the frame would not be
    // parked at 0 and at 5000.
    stRegion region = mediaRegion(ZONE_TEXT, {{2, 3}, {0, 50}}, true);
    CZoneMngr frame(host);
    ASSERT_TRUE(frame.Create({10, 10, 100, 50}));
    ASSERT_TRUE(frame.Init(&region));
    std::string seen;
    // Unlike Timeline, this writes at each call without looking for a change, so the expected text
    // also fixes how often the clock calls back. The cycle is 2 + 3 = 5 s, hence S at 2000 and
    // 7000.
    auto note = [&] { seen += frame.window().onScreen() ? "S" : "p"; seen += std::to_string(clock.now()) + " "; };
    ASSERT_TRUE(frame.Play());
    note();
    clock.advance(10500, note);
    EXPECT_EQ(seen, "p0 S2000 p5000 S7000 p10000 ");
    frame.Stop();
    EXPECT_FALSE(frame.window().onScreen());
    // The repeating frame had its next start pending at 12 s, and Stop has to cancel that timer.
    EXPECT_EQ(clock.liveTimers(), 0u);
}

// The colour's alpha applies to a layered zone only; a plain one stays opaque without a word, as
// nothing failed. Only a layered zone that cannot take its alpha (its window gone) logs it.
TEST(FramePlayback, ColourAlphaNeedsALayeredZone)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    CZoneMngr layered(host), plain(host);
    ASSERT_TRUE(layered.Create({0, 0, 10, 10}, 1));
    ASSERT_TRUE(plain.Create({0, 0, 10, 10}, 0));
    testing::internal::CaptureStderr();
    // The top byte, 0x80, is the alpha. The result tells whether it was applied, so false from the
    // plain zone below is no error.
    EXPECT_TRUE(layered.SetBkColor(0x80123456));
    EXPECT_FALSE(plain.SetBkColor(0x80123456));
    EXPECT_FALSE(plain.SetBkColor(0x00123456));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Fail to MakeTransparent"), std::string::npos);
    // With its window gone the layered zone can no longer take its alpha, which is the one case
    // here that has to be logged.
    layered.DestroyWindow();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(layered.SetBkColor(0x80123456));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Fail to MakeTransparent"), std::string::npos);
    // The first and the last match are the same, so the message was written exactly once.
    EXPECT_EQ(log.find("Fail to MakeTransparent"), log.rfind("Fail to MakeTransparent"));
    // A zone of no contents has nothing to frame.
    stRegion empty = mediaRegion(ZONE_TEXT, {});
    ASSERT_TRUE(plain.Init(&empty));
    EXPECT_FALSE(plain.Play());
}

}  // namespace
