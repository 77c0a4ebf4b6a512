// The web zone without a display: when pages are loaded (online, offline, the same page again,
// local pages), offsets and zoom, failed loads and the watchdog flag, crashes, closing while the
// browser is busy, and the end of a trigger zone's list.
#include "CIEMngr.h"
#include "LocalFolders.h"
#include "FakeBrowser.h"
#include "VirtualClock.h"
#include "ZoneFixtures.h"
#include "ZoneGlobals.h"
#include "ZoneMessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace zone_fixtures;
using testing::ElementsAre;

namespace {

// One entry of a zone's list, with `start` and `duration` in seconds. An entry whose start has
// already passed follows the one before it directly: three entries with the defaults run 0 to 10
// s, 10 to 20 s and 20 to 30 s. A later start leaves a gap, in which the zone is parked.
struct Page {
    std::string path;
    uint32_t start = 0;
    uint32_t duration = 10;
    uint32_t scrollX = 0, scrollY = 0, zoom = 0;
    std::string siteFolder = {};
};

// Runs a zone on a virtual clock with a fake browser, so a test moves time by hand and plays the
// browser's part through `record`: it reads what the zone asked for (navigations, zooms, stops)
// and fires the events a real browser would send.
class WebZone : public ::testing::Test {
protected:
    // Builds the region from the timings first, since that makes the content records, and then
    // fills in one record for each page. The zone is given a pointer to the member `region`, so a
    // test that calls this twice resets `zone` before the second call overwrites it.
    CIEMngr& make(const std::vector<Page>& pages, bool repeat = false)
    {
        std::vector<Timing> timings;
        for (const Page& page : pages)
            timings.push_back({page.start, page.duration});
        region = mediaRegion(ZONE_WEB, timings, repeat);
        auto records = region.ptrContent.records<stContent>();
        for (size_t i = 0; i < pages.size(); ++i) {
            records[i].path = pages[i].path;
            records[i].scrollX = pages[i].scrollX;
            records[i].scrollY = pages[i].scrollY;
            records[i].zoom = pages[i].zoom;
            records[i].siteFolder = pages[i].siteFolder;
        }
        // The lambda reads `online` each time the zone asks, so a test can change the connection
        // while the zone plays.
        CIEMngr::Services services{FakeBrowser::factory(record), [this] { return online; }};
        zone = std::make_unique<CIEMngr>(host, ZONE_WEB, services);
        EXPECT_TRUE(zone->Create({0, 0, 800, 600}));
        EXPECT_TRUE(zone->Init(&region));
        return *zone;
    }

    // True only at the rectangle given to Create and visible, so a zone parked elsewhere counts as
    // off screen even if its window is still shown.
    bool onScreen() const { return zone->hostWindow().rect() == ZoneRect{0, 0, 800, 600} && zone->hostWindow().visible(); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // zone goes while the region, the record, the host and the clock it works with still exist.
    VirtualClock clock;
    VirtualZoneHost host{clock};
    FakeBrowser::Record record;
    bool online = true;
    stRegion region;
    std::unique_ptr<CIEMngr> zone;
};

TEST_F(WebZone, SamePageTwiceIsNotLoadedAgain)
{
    CIEMngr& web = make({{"http://a.test/"}, {"http://a.test/"}, {"http://b.test/"}});
    ASSERT_TRUE(web.Play());
    EXPECT_TRUE(onScreen());
    // 25 s is 5 s into the third entry: the change at 10 s meets the same address and loads
    // nothing, the one at 20 s loads the other page.
    clock.advance(25000);
    EXPECT_THAT(record.navigations, ElementsAre("http://a.test/", "http://b.test/"));
    // The refresh never loads a page that was shown online.
    clock.advance(30000);
    EXPECT_EQ(record.navigations.size(), 2u);
    EXPECT_EQ(host.count(WM_RESETSCHDD), 0u);
}

TEST_F(WebZone, PageFirstShownOfflineLoadsAtTheNextRefreshOnline)
{
    online = false;
    CIEMngr& web = make({{"http://a.test/", 0, 60}});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(web.Play());
    EXPECT_TRUE(record.navigations.empty());
    EXPECT_TRUE(onScreen()) << "the page on screen stays";
    // Stops 10 ms short of the refresh at 10 s, to show that coming online loads nothing by
    // itself; only the refresh does.
    clock.advance(9990);
    online = true;
    EXPECT_TRUE(record.navigations.empty());
    clock.advance(10);
    EXPECT_THAT(record.navigations, ElementsAre("http://a.test/"));
    // Passes the refreshes at 20 s and 30 s, which must leave the page alone now that it has been
    // loaded online.
    clock.advance(20000);
    EXPECT_EQ(record.navigations.size(), 1u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Offline"), std::string::npos);
    EXPECT_NE(log.find("Online"), std::string::npos);
}

// In a gap the list already points at the next page: the refresh loads nothing and the zone
// stays parked until that page's time, whether its pages load (local ones) or not (offline).
TEST_F(WebZone, RefreshInAGapLeavesTheZoneParked)
{
    struct Case {
        bool online;
        std::string a, b;
        bool loads;
    } cases[] = {{true, "/media/a.html", "/media/b.html", true}, {false, "http://a.test/", "http://b.test/", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        online = c.online;
        record.navigations.clear();
        CIEMngr& web = make({{c.a, 0, 6}, {c.b, 30, 10}});
        ASSERT_TRUE(web.Play());
        EXPECT_TRUE(onScreen());
        // Parked from 6 s on; the refreshes at 10 s and 20 s leave it so.
        std::string seen;
        // Notes the zone's state as time passes, S for on screen and p for parked; an S after the
        // first p would mean that a refresh brought the zone back during the gap.
        clock.advance(29000, [&] { seen += onScreen() ? "S" : "p"; });
        EXPECT_EQ(seen.find('S', seen.find('p')), std::string::npos) << seen;
        // Also catches a zone that never parked: without a p the search above finds nothing and
        // passes.
        EXPECT_FALSE(onScreen());
        EXPECT_EQ(web.currentUrl(), c.a);
        clock.advance(1000);
        EXPECT_TRUE(onScreen());
        EXPECT_EQ(web.currentUrl(), c.b);
        // The offline pair still takes its turns on screen, but no address reaches the browser.
        const std::vector<std::string> loaded = c.loads ? std::vector<std::string>{c.a, c.b} : std::vector<std::string>{};
        EXPECT_EQ(record.navigations, loaded);
        web.Stop();
        zone.reset();
    }
}

TEST_F(WebZone, LocalPagesLoadWhetherOnlineOrNot)
{
    online = false;
    CIEMngr& web = make({{"/media/widget/index.html"}, {"file:///media/other.html"}});
    ASSERT_TRUE(web.Play());
    clock.advance(10000);
    EXPECT_THAT(record.navigations, ElementsAre("/media/widget/index.html", "file:///media/other.html"));
}

// Offsets and zoom of a page, with the browser rectangle and zoom level expected for them in the
// 800 x 600 zone.
struct PlacementCase {
    const char* name;
    uint32_t scrollX, scrollY, zoom;
    ZoneRect browser;
    double level;
};

class WebPlacement : public WebZone, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(WebPlacement, BrowserIsShiftedByTheOffsetsAndZoomed)
{
    const PlacementCase& c = GetParam();
    CIEMngr& web = make({{"http://a.test/", 0, 10, c.scrollX, c.scrollY, c.zoom}});
    ASSERT_TRUE(web.Play());
    // The browser moves left and up by the offsets and grows by as much, plus 16 pixels each way,
    // so it still covers the zone. Offsets of 30 and 40 give -30, -40 and 800 + 30 + 16 = 846 by
    // 600 + 40 + 16 = 656. Zoom does not scale the offsets, and a zoom of 0 means 100 %.
    EXPECT_EQ(web.browserRect(), c.browser);
    EXPECT_THAT(record.zooms, ElementsAre(c.level));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebPlacement,
    ::testing::Values(PlacementCase{"NoOffset", 0, 0, 0, {0, 0, 816, 616}, 1.0},
                      PlacementCase{"Horizontal", 100, 0, 0, {-100, 0, 916, 616}, 1.0},
                      PlacementCase{"BothAndZoom", 30, 40, 150, {-30, -40, 846, 656}, 1.5},
                      PlacementCase{"ZoomDown", 0, 0, 50, {0, 0, 816, 616}, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebZone, FailedLoadClearsTheWatchdogFlagIsTriedAgainAndTheListGoesOn)
{
    CIEMngr& web = make({{"http://down.test/", 0, 15}, {"http://b.test/"}});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(web.Play());
    EXPECT_TRUE(bisIEPlaying);
    // Fired by hand in the browser's place; the zone hears of the failure only through this event.
    record.events.failed("http://down.test/: Could not connect");
    EXPECT_FALSE(bisIEPlaying);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Fail to IE Browser Load ."), std::string::npos);
    // The refresh loads the page again, and a page that loads lets the heartbeat go on.
    clock.advance(10000);
    EXPECT_THAT(record.navigations, ElementsAre("http://down.test/", "http://down.test/"));
    record.events.finished();
    EXPECT_TRUE(bisIEPlaying);
    // Reaches 15 s, the end of the first page: its failure and second try have not moved the
    // list's times.
    clock.advance(5000);
    EXPECT_THAT(record.navigations, ElementsAre("http://down.test/", "http://down.test/", "http://b.test/"));
}

TEST_F(WebZone, RefusedAddressShowsNothingAndArmsNoTimer)
{
    record.refuse = true;
    CIEMngr& web = make({{"ftp://a.test/"}, {"http://b.test/"}});
    testing::internal::CaptureStderr();
    // Play succeeds even though the browser refuses the address; the failure shows in the flag and
    // the log.
    ASSERT_TRUE(web.Play());
    EXPECT_FALSE(bisIEPlaying);
    clock.advance(60000);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Fail to IE Browser Load ."), std::string::npos);
    // After 60 s the list still stands at its first entry, as no timer was set to move it on.
    EXPECT_EQ(web.machine().current(), 0u);
    // The flag is a global that outlives the fixture, so it is set again for the tests that
    // follow.
    bisIEPlaying = true;
}

TEST_F(WebZone, CrashedPageIsLoadedOnceMore)
{
    CIEMngr& web = make({{"http://a.test/", 0, 60}});
    ASSERT_TRUE(web.Play());
    testing::internal::CaptureStderr();
    record.events.crashed();
    // A crash is answered with a reload, which the record counts apart from navigations.
    EXPECT_EQ(record.reloads, 1);
    record.events.crashed();
    EXPECT_EQ(record.reloads, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("crashed again"), std::string::npos);
    EXPECT_FALSE(bisIEPlaying);
    bisIEPlaying = true;
}

TEST_F(WebZone, ClosingWhileTheBrowserIsBusyWaitsForIt)
{
    CIEMngr& web = make({{"http://slow.test/", 0, 60}});
    ASSERT_TRUE(web.Play());
    // Keeps the fake browser busy after it is told to stop, so Close cannot finish at once.
    record.stopSettles = false;
    testing::internal::CaptureStderr();
    web.Stop();
    web.Close();
    EXPECT_FALSE(web.IsClosed());
    EXPECT_EQ(record.stops, 1);
    EXPECT_TRUE(web.hostWindow().parked());
    // Three ticks of 100 ms find the browser busy; the fourth, after `busy` is cleared, closes the
    // zone.
    clock.advance(300);
    EXPECT_FALSE(web.IsClosed());
    record.busy = false;
    clock.advance(100);
    EXPECT_TRUE(web.IsClosed());
    EXPECT_FALSE(record.alive);
    const std::string log = testing::internal::GetCapturedStderr();
    size_t waits = 0;
    for (size_t at = log.find("Waiting for a IE viewer!"); at != std::string::npos; at = log.find("Waiting for a IE viewer!", at + 1))
        ++waits;
    EXPECT_EQ(waits, 4u);  // at Close and at each of three busy ticks
    EXPECT_EQ(clock.liveTimers(), 0u);
}

TEST_F(WebZone, ABrowserThatNeverSettlesIsClosedAfterTheLimit)
{
    // A page stuck in a script keeps loading whatever it is told: the zone goes all the same.
    CIEMngr& web = make({{"http://spin.test/", 0, 60}});
    ASSERT_TRUE(web.Play());
    record.stopSettles = false;
    testing::internal::CaptureStderr();
    web.Stop();
    web.Close();
    // One tick short of the limit the zone must still be waiting; the next tick gives up and
    // closes it with the browser still busy.
    clock.advance(CIEMngr::kCloseWaitLimitMs - CIEMngr::kCloseWaitMs);
    EXPECT_FALSE(web.IsClosed());
    clock.advance(CIEMngr::kCloseWaitMs);
    EXPECT_TRUE(web.IsClosed());
    EXPECT_FALSE(record.alive);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" : The page did not settle in 3000 ms"), std::string::npos);
    EXPECT_EQ(clock.liveTimers(), 0u);
}

TEST_F(WebZone, IdleBrowserClosesAtOnceAndStopKeepsThePageUntilThen)
{
    CIEMngr& web = make({{"http://a.test/", 0, 60}});
    ASSERT_TRUE(web.Play());
    record.busy = false;
    web.Stop();
    // Stop parks the zone's own window but leaves the host window, which holds the page, in place.
    EXPECT_TRUE(web.window().parked());
    EXPECT_TRUE(onScreen()) << "a repeating canvas shows its page without a gap";
    clock.advance(30000);
    EXPECT_EQ(record.navigations.size(), 1u);
    web.Close();
    // No time passes between Close and this check: with an idle browser there is no wait.
    EXPECT_TRUE(web.IsClosed());
    EXPECT_FALSE(record.alive);
}

TEST_F(WebZone, TriggerPostsTheEndOfItsListOnce)
{
    CIEMngr& web = make({{"http://a.test/", 0, 5}, {"http://b.test/", 0, 5}}, true);
    web.SetTrig();
    ASSERT_TRUE(web.Play());
    // The list takes 10 s, so 30 s would hold three rounds if the zone repeated.
    clock.advance(30000);
    EXPECT_EQ(host.count(WM_CNVSLOOP), 1u);
    EXPECT_EQ(record.navigations.size(), 2u) << "a repeating trigger zone does not repeat";
    EXPECT_TRUE(onScreen()) << "its last page stays";

    // A post that fails clears the watchdog flag.
    host.failPosts = true;
    ASSERT_TRUE(web.Play());
    // Plays the list to its end again, where the post now fails.
    clock.advance(10000);
    EXPECT_FALSE(bisIEPlaying);
    bisIEPlaying = true;
}

TEST_F(WebZone, AWidgetPageIsLoadedWithItsWidgetsFolder)
{
    CIEMngr& web = make({{"/media/clock/pages/a.html", 0, 10, 0, 0, 100, "/media/clock"}, {"http://a.test/", 10}});
    ASSERT_TRUE(web.Play());
    clock.advance(15000);
    EXPECT_THAT(record.navigations, ElementsAre("/media/clock/pages/a.html", "http://a.test/"));
    // Recorded side by side with the navigations: a page without a widget folder passes an empty
    // one, not the folder of the page before it.
    EXPECT_THAT(record.siteFolders, ElementsAre("/media/clock", ""));
}

// An empty result means refused. The file outside really exists, so its refusals come from where
// it lies, and the first check shows that a file inside is found at all.
TEST(LocalFolderNames, ResolveOnlyBelowTheFolder)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.file("site/sub"));
    std::ofstream(folder.file("site/sub/a.html")) << "a";
    std::ofstream(folder.file("secret.txt")) << "s";
    std::filesystem::create_symlink(folder.file("secret.txt"), folder.file("site/link.txt"));
    const std::string site = folder.file("site");
    EXPECT_NE(LocalFolders::resolve(site, "sub/a.html"), "");
    EXPECT_EQ(LocalFolders::resolve(site, "../secret.txt"), "");
    // Starts inside the folder and climbs out only midway, so looking at the beginning of the name
    // alone would not catch it.
    EXPECT_EQ(LocalFolders::resolve(site, "sub/../../secret.txt"), "");
    EXPECT_EQ(LocalFolders::resolve(site, "link.txt"), "") << "a link out of the folder";
    EXPECT_EQ(LocalFolders::resolve(site, "sub"), "") << "a folder";
    EXPECT_EQ(LocalFolders::resolve(site, "missing.html"), "");
    // The ending is matched whatever its case.
    EXPECT_EQ(LocalFolders::mimeOf("engine/core.WASM"), "application/wasm");
    // Clips carry the type a media player recognises them by.
    EXPECT_EQ(LocalFolders::mimeOf("clips/a.M4A"), "audio/mp4");
    EXPECT_EQ(LocalFolders::mimeOf("clips/a.ogv"), "video/ogg");
}

}  // namespace
