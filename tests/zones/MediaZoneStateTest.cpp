// The movie and external-input zones on a virtual clock, without a display: the movie zone's
// heartbeat and its timers 100 ms early, the external input's shown and parked times.
#include "CDShowPlayer.h"
#include "CExternalDevMngr.h"
#include "VirtualClock.h"
#include "ZoneFixtures.h"
#include "ZoneMessages.h"

#include <gtest/gtest.h>

using namespace zone_fixtures;

namespace {

std::vector<uint64_t> timesOf(const VirtualZoneHost& host, uint32_t msg)
{
    std::vector<uint64_t> at;
    for (const auto& post : host.posts)
        if (post.msg == msg)
            at.push_back(post.at);
    return at;
}

TEST(MovieZoneClock, BeatsEveryFiveSecondsWhileItExists)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    CDShowPlayer zone(host);
    ASSERT_TRUE(zone.Create({0, 0, 640, 360}));
    // Parked and without a list, it still feeds the watchdog.
    clock.advance(15000);
    EXPECT_EQ(timesOf(host, WM_HEARTBEAT), (std::vector<uint64_t>{5000, 10000, 15000}));
    ASSERT_TRUE(zone.Close());
    clock.advance(10000);
    EXPECT_EQ(timesOf(host, WM_HEARTBEAT).size(), 3u);
}

TEST(MovieZoneClock, TimersRunOneHundredMillisecondsEarly)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    // Files that cannot be played (no path): their time still passes.
    stRegion region = mediaRegion(ZONE_MOVIE, {{10, 10}, {25, 5}});
    CDShowPlayer zone(host);
    ASSERT_TRUE(zone.Create({0, 0, 640, 360}));
    ASSERT_TRUE(zone.Init(&region));
    zone.SetTrig();
    ASSERT_TRUE(zone.Play());
    clock.advance(9899);
    EXPECT_FALSE(zone.machine().order() > 1);
    // start delay 9.9 s, the first 9.9 s, the gap 4.9 s, the second 4.9 s
    clock.advance(30000);
    EXPECT_EQ(timesOf(host, WM_CNVSLOOP), (std::vector<uint64_t>{9900 + 9900 + 4900 + 4900}));
    EXPECT_EQ(timesOf(host, WM_RESETSCHDD), (std::vector<uint64_t>{0}));
    EXPECT_FALSE(zone.window().onScreen());
}

TEST(ExternalInputClock, ShowsWhileAValidInputRunsAndRecordsIt)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    stRegion region = mediaRegion(ZONE_EXTLINPUT, {{0, 10}, {20, 10}});
    auto records = region.ptrContent.records<stContent>();
    records[0].inputType = 0;
    records[1].inputType = 1;
    CExternalDevMngr zone(host);
    ASSERT_TRUE(zone.Create({10, 10, 320, 240}));
    ASSERT_TRUE(zone.InitZone(&region, 1.0));
    EXPECT_EQ(zone.currentInput(), -1);
    ASSERT_TRUE(zone.Play());
    EXPECT_TRUE(zone.window().onScreen());
    EXPECT_EQ(zone.currentInput(), 0);
    clock.advance(10000);
    EXPECT_FALSE(zone.window().onScreen());
    clock.advance(10000);
    EXPECT_TRUE(zone.window().onScreen());
    EXPECT_EQ(zone.currentInput(), 1);
    // Stopped, it keeps its place; closed, it is parked and gone.
    zone.StopZone();
    clock.advance(20000);
    EXPECT_TRUE(zone.window().onScreen());
    zone.CloseZone();
    EXPECT_FALSE(zone.window().exists());
    EXPECT_EQ(clock.liveTimers(), 0u);
}

TEST(ExternalInputClock, AContentWithoutAValidInputStopsTheList)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    stRegion region = mediaRegion(ZONE_EXTLINPUT, {{0, 10}, {10, 10}});
    auto records = region.ptrContent.records<stContent>();
    records[0].inputType = -1;
    records[1].inputType = 0;
    CExternalDevMngr zone(host);
    ASSERT_TRUE(zone.Create({0, 0, 320, 240}));
    ASSERT_TRUE(zone.InitZone(&region, 1.0));
    zone.SetTrigger();
    zone.Play();
    clock.advance(60000);
    EXPECT_FALSE(zone.window().onScreen());
    EXPECT_EQ(zone.currentInput(), -1);
    EXPECT_EQ(clock.liveTimers(), 0u);
    EXPECT_TRUE(host.posts.empty());
}

}  // namespace
