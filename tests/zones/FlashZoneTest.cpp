// The Flash and touch-folder zones without a display: scale modes, loading or rewinding, the
// replay rule, the standby logo's delay, programs of a touch folder, missing engine, timer ids.
#include "CFlashMngr.h"
#include "CIEMngr.h"
#include "CTouchFoder.h"
#include "FakeFlash.h"
#include "FakeBrowser.h"
#include "VirtualClock.h"
#include "ZoneFixtures.h"
#include "ZoneGlobals.h"
#include "ZoneMessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace zone_fixtures;
using testing::ElementsAre;

namespace {

// These tests drive the Flash and touch-folder zones on a virtual clock, with a fake control that
// writes each call it gets into a shared record. The fixture's helpers build a region from a list
// of items, then create and initialise a zone on it and empty the record. A test starts the zone
// with Play or PlayLoop, advances the clock and compares the recorded calls and the messages the
// host counted. Scale modes are checked apart from this, as a table of parameters.
struct ScaleCase {
    const char* name;
    int aspect;
    int zoneWidth, zoneHeight, movieWidth, movieHeight;
    const char* mode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScaleCase; failures then show the case name instead of raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class FlashScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(FlashScale, ModeFollowsAspectAndSize)
{
    const ScaleCase& c = GetParam();
    // Compares the characters, not the pointers, so upper and lower case count: "showAll" but
    // "ExactFit".
    EXPECT_STREQ(CFlashMngr::scaleMode(c.aspect, c.zoneWidth, c.zoneHeight, c.movieWidth, c.movieHeight), c.mode);
}

// With aspect 0 the movie keeps its size only when both sides fit: 300 < 320 or 200 < 240 is
// enough for showAll. An aspect outside 0 to 2, here 7, gives the same as 1. The last argument
// turns each name into part of the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, FlashScale,
                         ::testing::Values(ScaleCase{"OriginalThatFits", 0, 640, 480, 320, 240, "NoScale"},
                                           ScaleCase{"OriginalTooWide", 0, 300, 200, 320, 240, "showAll"},
                                           ScaleCase{"OriginalTooHigh", 0, 640, 200, 320, 240, "showAll"},
                                           ScaleCase{"Fit", 1, 640, 480, 320, 240, "showAll"},
                                           ScaleCase{"Full", 2, 640, 480, 320, 240, "ExactFit"},
                                           ScaleCase{"OtherAspect", 7, 640, 480, 320, 240, "showAll"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Filled by position: path, start, duration, playTime, with times in seconds. An item given only a
// path lasts 10 s and has no replay time.
struct Item {
    std::string path;
    uint32_t start = 0, duration = 10, playTime = 0;
};

class FlashZones : public ::testing::Test {
protected:
    // The returned reference stays valid when more regions are added, because the vector holds
    // pointers and only those move.
    stRegion& regionOf(int type, const std::vector<Item>& items, bool repeat = false)
    {
        std::vector<Timing> timings;
        for (const Item& item : items)
            timings.push_back({item.start, item.duration});
        regions.push_back(std::make_unique<stRegion>(mediaRegion(type, timings, repeat)));
        stRegion& region = *regions.back();
        region.BkColor = 0xFF102030;
        auto records = region.ptrContent.records<stContent>();
        // Timings and records share one order, so record i belongs to the timing made from item i.
        for (size_t i = 0; i < items.size(); ++i) {
            records[i].path = items[i].path;
            records[i].playTime = items[i].playTime;
            records[i].aspect = 2;
        }
        return region;
    }

    CFlashMngr& flash(const std::vector<Item>& items, bool transparent = false)
    {
        auto zone = std::make_unique<CFlashMngr>(host, ZONE_FLASH, FakeFlash::factory(record));
        // A failure here is only noted and the helper goes on: the ASSERT macros need a function
        // returning void.
        EXPECT_TRUE(zone->Create({0, 0, 640, 480}, transparent ? 1 : 0));
        EXPECT_TRUE(zone->Init(&regionOf(ZONE_FLASH, items)));
        flashes.push_back(std::move(zone));
        // Drops what Create and Init caused, so tests see only calls made from here on. The list
        // of controls made is kept, and the first zone test reads it.
        record.calls.clear();
        return *flashes.back();
    }

    CTouchFoder& folder(const std::vector<Item>& items)
    {
        auto zone = std::make_unique<CTouchFoder>(host, ZONE_FOLDER, FakeFlash::factory(record));
        EXPECT_TRUE(zone->Create({0, 0, 640, 480}, 0));
        EXPECT_TRUE(zone->Init(&regionOf(ZONE_FOLDER, items)));
        folders.push_back(std::move(zone));
        record.calls.clear();
        return *folders.back();
    }

    // The calls that play movies, without the scale settings.
    std::vector<std::string> plays() const
    {
        // Searching backwards from position 0 can match only at the start of the call, which makes
        // this a prefix test.
        std::vector<std::string> out;
        for (const std::string& call : record.calls)
            if (call.rfind("scale:", 0) != 0)
                out.push_back(call);
        return out;
    }

    // Members are destroyed in reverse order, so the zones go before the regions, the record, the
    // host and the clock they were given. Keep the zones declared last.
    VirtualClock clock;
    VirtualZoneHost host{clock};
    FakeFlash::Record record;
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CFlashMngr>> flashes;
    std::vector<std::unique_ptr<CTouchFoder>> folders;
};

TEST_F(FlashZones, SameMovieAgainIsRewoundAndAShortMovieIsReplayed)
{
    CFlashMngr& zone = flash({{"/m/a.swf", 0, 4}, {"/m/a.swf", 0, 12, 5}, {"/m/b.swf", 0, 10}}, true);
    EXPECT_THAT(record.made, ElementsAre(true));
    // No SetTrig came before this Play, and the [noSync] line must then be absent; the touch
    // folder test calls SetTrig and expects the line.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(zone.Play());
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[noSync]"), std::string::npos);
    EXPECT_EQ(host.count(WM_RESETSCHDD), 1u);
    // Windowless: loaded, then played.
    EXPECT_THAT(plays(), ElementsAre("load:/m/a.swf", "play"));
    record.calls.clear();
    // The second item has the path of the first, so at 4 s the loaded movie is rewound instead of
    // loaded again.
    clock.advance(4000);
    EXPECT_THAT(plays(), ElementsAre("rewind", "play"));
    // playTime 5 of 12 s: restarted at 5 s and 10 s, the next movie at 12 s.
    record.calls.clear();
    clock.advance(5000);
    EXPECT_THAT(plays(), ElementsAre("rewind", "play"));
    // The record was not cleared after the restart at 5 s, so both restarts are listed.
    clock.advance(5000);
    EXPECT_THAT(plays(), ElementsAre("rewind", "play", "rewind", "play"));
    record.calls.clear();
    clock.advance(2000);
    EXPECT_THAT(plays(), ElementsAre("load:/m/b.swf", "play"));
    ASSERT_TRUE(zone.Play());
    EXPECT_EQ(host.count(WM_RESETSCHDD), 1u) << "only the first Play posts";
}

TEST_F(FlashZones, PlayTimeZeroIsNotReplayedAndDurationZeroStays)
{
    CFlashMngr& zone = flash({{"/m/a.swf", 0, 10, 0}, {"/m/b.swf", 0, 0}, {"/m/c.swf", 0, 5}});
    ASSERT_TRUE(zone.Play());
    // Stops 1 ms short of the first item's end; a replay in these 10 s would show up as a rewind.
    clock.advance(9999);
    EXPECT_THAT(plays(), ElementsAre("load:/m/a.swf")) << "opaque: loading plays it";
    clock.advance(1);
    clock.advance(600000);
    EXPECT_THAT(plays(), ElementsAre("load:/m/a.swf", "load:/m/b.swf"));
    // With duration 0 no timer is left to bring the third movie, which is why ten more minutes
    // change nothing.
    EXPECT_EQ(clock.liveTimers(), 0u);
}

TEST_F(FlashZones, MovieThatCannotLoadStillHasItsTime)
{
    CFlashMngr& zone = flash({{"/m/a.swf", 0, 5}, {"", 0, 5}, {"/m/c.swf", 0, 5}});
    // Set after Init and taken back before the clock moves, so just the load made by Play is
    // refused.
    record.refuseLoads = true;
    zone.SetTrig();
    ASSERT_TRUE(zone.Play());
    record.refuseLoads = false;
    // The first two items use up 5 s each without a recorded load, and the third starts on time at
    // 10 s.
    clock.advance(10000);
    EXPECT_THAT(plays(), ElementsAre("load:/m/c.swf"));
    clock.advance(5000);
    // The last item ends at 15 s, and the end of the round is posted once.
    EXPECT_EQ(host.count(WM_CNVSLOOP), 1u);
}

TEST_F(FlashZones, LogoShowsItsMovieOnceAfterTheDelayAndPostsNothing)
{
    CFlashMngr& zone = flash({{"/opt/vitrel/player.swf", 0, 1}});
    // The argument is the delay in seconds: nothing is recorded at 59.99 s and the movie is loaded
    // at 60 s. The item's own duration of 1 s does not end it.
    ASSERT_TRUE(zone.PlayLoop(60));
    EXPECT_TRUE(zone.logoMode());
    clock.advance(59990);
    EXPECT_TRUE(plays().empty());
    // The movie window stays parked during the delay and takes the zone's whole rectangle once the
    // movie is loaded.
    EXPECT_TRUE(zone.flashWindow().parked());
    clock.advance(10);
    EXPECT_THAT(plays(), ElementsAre("load:/opt/vitrel/player.swf"));
    EXPECT_EQ(zone.flashWindow().rect(), (ZoneRect{0, 0, 640, 480}));
    clock.advance(600000);
    EXPECT_EQ(plays().size(), 1u) << "the movie loops by itself";
    EXPECT_EQ(host.posts.size(), 0u);
    zone.Stop();
    EXPECT_THAT(plays(), ElementsAre("load:/opt/vitrel/player.swf", "stop"));
}

TEST_F(FlashZones, WithoutAnEngineTheZoneIsNotReady)
{
    for (bool transparent : {false, true}) {
        // A factory that returns null stands for the missing engine, whichever kind of control is
        // asked for.
        CFlashMngr zone(host, ZONE_FLASH, [](bool) { return std::unique_ptr<FlashControl>(); });
        testing::internal::CaptureStderr();
        EXPECT_TRUE(zone.Create({0, 0, 100, 100}, transparent ? 1 : 0)) << "the zone window stays";
        EXPECT_NE(testing::internal::GetCapturedStderr().find(transparent ? " : Fail to create FlashWnd!"
                                                                          : " : Fail to create ActiveX of ShockwaveFlash"),
                  std::string::npos);
        EXPECT_FALSE(zone.Init(&regionOf(ZONE_FLASH, {{"/m/a.swf"}})));
        EXPECT_FALSE(zone.Play());
        EXPECT_FALSE(zone.PlayLoop(1));
        EXPECT_FALSE(zone.Stop());
        // Create succeeded, so Close must too, although the calls between them report failure.
        EXPECT_TRUE(zone.Close());
    }
}

TEST_F(FlashZones, TouchFolderPlaysMoviesAndPassesOverPrograms)
{
    CTouchFoder& zone = folder({{"/p/menu.swf", 0, 5}, {"/p/tool.exe", 0, 5}, {"/p/TOOL.EXE", 0, 5}, {"/p/menu.swf", 0, 5}});
    zone.SetTrig();
    // The capture spans the clock's run as well, because the program's line is written when its
    // turn comes at 5 s, not during Play.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(zone.Play());
    // Four items of 5 s make exactly one round.
    clock.advance(20000);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[noSync] PostThreadMessage(_Module.m_dwMainThreadID, WM_RESETSCHDD, 0, 0L)"), std::string::npos);
    EXPECT_NE(log.find("Unable to open: /p/tool.exe"), std::string::npos);
    EXPECT_EQ(log.find("Unable to open: /p/TOOL.EXE"), std::string::npos) << "only .exe names a program";
    // The program's time passes with the movie stopped and out of sight; the movie after it is
    // loaded again, since the item before it was another.
    EXPECT_THAT(plays(), ElementsAre("load:/p/menu.swf", "stop", "load:/p/menu.swf"));
    EXPECT_EQ(host.count(WM_CNVSLOOP), 1u);
    EXPECT_EQ(host.count(WM_RESETSCHDD), 1u);
}

TEST(ZoneTimerIdCounters, EachClassTakesItsIds)
{
    VirtualClock clock;
    VirtualZoneHost host{clock};
    FakeFlash::Record flashRecord;
    FakeBrowser::Record browserRecord;
    // The counters are global to the process, so zones of earlier tests may have moved them; the
    // exact ids below need a fresh start.
    g_nFlashTimerId.reset();
    g_nWebTimerId.reset();
    g_nFolderTimerId.reset();
    stRegion region = mediaRegion(ZONE_FLASH, {{0, 1}});
    std::vector<uint32_t> after;
    // The zones of the first round are destroyed before the second, and the ids still go on
    // rising: an ended zone does not give its ids back.
    for (int i = 0; i < 2; ++i) {
        CFlashMngr flash(host, ZONE_FLASH, FakeFlash::factory(flashRecord));
        flash.Create({0, 0, 10, 10});
        flash.Init(&region);
        CIEMngr web(host, ZONE_WEB, {FakeBrowser::factory(browserRecord), [] { return true; }});
        web.Create({0, 0, 10, 10});
        web.Init(&region);
        CTouchFoder touch(host, ZONE_FOLDER, FakeFlash::factory(flashRecord));
        touch.Create({0, 0, 10, 10});
        touch.Init(&region);
        // Read in the order flash, web, folder for each round. Between the two rounds the values
        // rise by 4, 5 and 3, which includes what these reads take themselves.
        after.insert(after.end(), {g_nFlashTimerId.next(), g_nWebTimerId.next(), g_nFolderTimerId.next()});
    }
    // The first touch folder of a run takes 11000 .. 11002, every later one ids from 4000.
    EXPECT_THAT(after, ElementsAre(4004u, 5005u, 4000u, 4008u, 5010u, 4003u));
}

}  // namespace
