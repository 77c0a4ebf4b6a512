// The movie and external-input zones on a virtual clock, without a display: the movie zone's
// heartbeat, its timers 100 ms early, its drift decisions and the planned time line its
// synchronised runs are due on; the external input's shown and parked times.
#include "CDShowPlayer.h"
#include "CExternalDevMngr.h"
#include "MovieDrift.h"
#include "VirtualClock.h"
#include "ZoneFixtures.h"
#include "ZoneMessages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

// Each step of the duration timer is logged in the movie zone's own words, in the order its
// decisions are taken: a gap, back-to-back contents, the end of a trigger's, a repeating and a
// plain list.
TEST(MovieZoneClock, DurationStepsAreLogged)
{
    struct Case {
        const char* name;
        std::vector<Timing> list;
        bool repeat, trig;
        uint64_t runMs;
        std::vector<std::string> lines;
    } cases[] = {
        {"gap_then_trigger_end", {{10, 10}, {25, 5}}, false, true, 30000,
         {"CDShowPlayer OnTimer m_tmDuration", "CDShowPlayer ++m_nConOdr=2, m_nContent=2", "CDShowPlayer OnTimer m_pContent=2",
          "CDShowPlayer OnTimer m_dwRefTime=20 < m_pContent->startTime=25", "CDShowPlayer OnTimer m_tmDuration",
          "CDShowPlayer ++m_nConOdr=3, m_nContent=2", "CDShowPlayer m_bTrig=1", "CDShowPlayer OnTimer WM_CNVSLOOP"}},
        {"back_to_back_then_repeat", {{0, 5}, {5, 5}}, true, false, 9850,
         {"CDShowPlayer OnTimer m_tmDuration", "CDShowPlayer ++m_nConOdr=2, m_nContent=2", "CDShowPlayer OnTimer m_pContent=2",
          "CDShowPlayer OnTimer m_dwRefTime=5 >= m_pContent->startTime=5", "CDShowPlayer OnTimer m_tmDuration",
          "CDShowPlayer ++m_nConOdr=3, m_nContent=2", "CDShowPlayer m_bTrig=0", "CDShowPlayer m_bRepeat=1",
          "CDShowPlayer OnTimer m_pContent=1", "CDShowPlayer OnTimer m_dwRefTime=0 >= m_pContent->startTime=0"}},
        {"list_over", {{0, 5}}, false, false, 6000,
         {"CDShowPlayer OnTimer m_tmDuration", "CDShowPlayer ++m_nConOdr=2, m_nContent=1", "CDShowPlayer m_bTrig=0",
          "CDShowPlayer m_bRepeat=0", "CDShowPlayer OnTimer m_pContent=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        VirtualZoneHost host(clock);
        stRegion region = mediaRegion(ZONE_MOVIE, c.list, c.repeat);
        CDShowPlayer zone(host);
        ASSERT_TRUE(zone.Create({0, 0, 640, 360}));
        ASSERT_TRUE(zone.Init(&region));
        if (c.trig)
            zone.SetTrig();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(zone.Play());
        clock.advance(c.runMs);
        const std::string log = testing::internal::GetCapturedStderr();
        std::vector<std::string> lines;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("CDShowPlayer ");
            if (at != std::string::npos && (at == 0 || line[at - 1] == ' '))
                lines.push_back(line.substr(at));
        }
        EXPECT_EQ(lines, c.lines) << log;
        zone.Close();
    }
}

constexpr int64_t kMs = MovieDrift::kUnitsPerMs;

struct DriftCase {
    const char* name;
    MediaFacts facts;
    int64_t positionMs;
    int64_t lagMs;
    bool realign;
    uint32_t nextCheckMs;
};

// Light files are held within 33 ms (first 2 s, checked every 300 ms) then 83 ms (every 700 ms);
// other files within 330 ms (every 2.8 s). A video ahead of its group never moves back.
TEST(MovieDriftDecisions, ToleranceAndNextCheckFollowTheFileAndItsPosition)
{
    const MediaFacts plain{4000, false, "avc1"};
    const MediaFacts cabac{4000, true, "avc1"};
    const MediaFacts heavy{6001, false, "avc1"};
    const MediaFacts mpeg2{25000, true, "mpg2"};
    const MediaFacts heavyMpeg2{25001, false, "mpg2"};
    const MediaFacts unknown{};  // no library: bit rate 0, no CABAC
    const DriftCase cases[] = {
        {"light early, within 33 ms", plain, 1000, 33, false, 300},
        {"light early, 34 ms behind", plain, 1000, 34, true, 300},
        {"light at 2 s, 50 ms behind", plain, 2000, 50, false, 700},
        {"light at 5 s, 50 ms behind", plain, 5000, 50, false, 700},
        {"light at 5 s, 90 ms behind", plain, 5000, 90, true, 700},
        {"light far ahead", plain, 5000, -3000, false, 700},
        {"6000 kbit/s is still light", MediaFacts{6000, false, ""}, 500, 40, true, 300},
        {"CABAC is heavy", cabac, 1000, 300, false, 2800},
        {"CABAC 331 ms behind", cabac, 1000, 331, true, 2800},
        {"above 6000 kbit/s is heavy", heavy, 5000, 200, false, 2800},
        {"MPEG-2 up to 25000 kbit/s is light", mpeg2, 5000, 90, true, 700},
        {"MPEG-2 above that is heavy", heavyMpeg2, 5000, 90, false, 2800},
        {"no facts count as light", unknown, 500, 40, true, 300},
        {"heavy far ahead", cabac, 5000, -5000, false, 2800},
    };
    for (const DriftCase& c : cases) {
        MovieDrift drift;
        const int64_t position = c.positionMs * kMs;
        const MovieDrift::Step step = drift.Check(position + c.lagMs * kMs, position, c.facts);
        EXPECT_EQ(step.realign, c.realign) << c.name;
        EXPECT_EQ(step.nextCheckMs, c.nextCheckMs) << c.name;
        EXPECT_FALSE(step.askSchedules) << c.name;
    }
}

// Checks that find the video more than 2 s behind are counted over the zone's life: from the
// eleventh on, each asks for every schedule again; lags of 2 s or less and leads count nothing.
TEST(MovieDriftDecisions, TheEleventhLagOverTwoSecondsAsksForTheSchedules)
{
    const MediaFacts facts{4000, false, "avc1"};
    MovieDrift drift;
    auto check = [&](int64_t lagMs) { return drift.Check(10000 * kMs + lagMs * kMs, 10000 * kMs, facts); };
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(check(2001).askSchedules) << i;
        EXPECT_FALSE(check(2000).askSchedules) << i;
        EXPECT_FALSE(check(-5000).askSchedules) << i;
    }
    EXPECT_EQ(drift.LostChecks(), 10u);
    const MovieDrift::Step eleventh = check(2500);
    EXPECT_TRUE(eleventh.askSchedules);
    EXPECT_TRUE(eleventh.realign);
    EXPECT_FALSE(check(100).askSchedules);
    EXPECT_TRUE(check(3000).askSchedules);
}

// Synchronised runs are due at the pass's group start plus their place on the list's planned
// time line: the armed lengths of the timers (100 ms early), not the moments they fired at.
TEST(MovieZoneClock, RunsLieOnThePlannedTimeLineOfTheList)
{
    VirtualClock clock;
    VirtualZoneHost host(clock);
    // A gap of 3 s, a file of 10 s replaying every 3 s (playTime 2 + 0.9 s), then one of 5 s.
    stRegion region = mediaRegion(ZONE_MOVIE, {{3, 10}, {13, 5}});
    region.ptrContent.records<stContent>()[0].playTime = 2;
    CDShowPlayer zone(host);
    ASSERT_TRUE(zone.Create({0, 0, 640, 360}));
    ASSERT_TRUE(zone.Init(&region));
    ASSERT_TRUE(zone.Play());
    const ContentListMachine& list = zone.machine();
    std::vector<uint64_t> runStarts;
    uint64_t last = ~0ull;
    for (int ms = 0; ms < 20000; ms += 10) {
        if (list.current() && list.plannedRunStartMs() != last) {
            last = list.plannedRunStartMs();
            runStarts.push_back(last);
        }
        clock.advance(10);
    }
    // 0 while the list waits out its gap of 2.9 s; the file at 2.9 s and its replays every
    // 2.9 s within its 9.9 s; the second file after those 9.9 s.
    EXPECT_EQ(runStarts, (std::vector<uint64_t>{0, 2900, 5800, 8700, 11600, 2900 + 9900}));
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
