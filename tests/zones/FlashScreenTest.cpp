// The Flash and touch-folder zones with the Flash engine on a real X display (own Xvfb): movies
// written by the test play at their regions in each scale mode, a transparent region shows what
// lies below, the same movie twice is rewound, a touch folder passes over programs, the logo
// waits for its delay. The engine starts slowly on a busy machine, so each zone first waits for
// its engine to be up.
#include "CFlashMngr.h"
#include "CTouchFoder.h"
#include "CZoneMngr.h"
#include "FlashEngine.h"
#include "RuffleControl.h"
#include "ScreenKit.h"
#include "SwfWriter.h"
#include "ZoneFixtures.h"
#include "ZoneMessages.h"

#include <algorithm>
#include <fstream>

using namespace zone_fixtures;

namespace {

constexpr int kEngineMs = 120000;
constexpr int kMovieMs = 30000;

const Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kBlack{0, 0, 0}, kGreen{0, 255, 0},
    kMagenta{255, 0, 255}, kCyan{0, 255, 255};

class FlashScreen : public ChannelScreen {
protected:
    void SetUp() override
    {
        ChannelScreen::SetUp();
        ASSERT_NE(FlashEngine::folder(), "") << "the Flash engine is not installed (scripts/deps)";
        ASSERT_TRUE(showBackground(0xFFFF0000)) << pixel(20, 20);
    }

    void TearDown() override
    {
        zones.clear();
        folders.clear();
        ChannelScreen::TearDown();
    }

    std::string movie(const std::string& name, const swf::Movie& m)
    {
        EXPECT_TRUE(swf::write(folder.file(name), m));
        return folder.file(name);
    }

    struct Item {
        std::string path;
        uint32_t duration = 60;
        int aspect = 2;
        uint16_t width = 0, height = 0;
    };
    stRegion& regionOf(int type, uint32_t colour, const std::vector<Item>& items)
    {
        std::vector<Timing> timings;
        for (const Item& item : items)
            timings.push_back({0, item.duration});
        regions.push_back(std::make_unique<stRegion>(mediaRegion(type, timings)));
        stRegion& region = *regions.back();
        region.BkColor = colour;
        auto records = region.ptrContent.records<stContent>();
        for (size_t i = 0; i < items.size(); ++i) {
            records[i].path = items[i].path;
            records[i].aspect = items[i].aspect;
            records[i].width = items[i].width;
            records[i].height = items[i].height;
        }
        return region;
    }

    static bool engineUp(FlashControl* control)
    {
        auto* ruffle = dynamic_cast<RuffleControl*>(control);
        return ruffle && ruffle->engineReady();
    }

    CFlashMngr* flashAt(const ZoneRect& rect, bool transparent, stRegion& region)
    {
        zones.push_back(std::make_unique<CFlashMngr>(*host));
        CFlashMngr* zone = zones.back().get();
        EXPECT_TRUE(zone->Create(rect, transparent ? 1 : 0));
        EXPECT_TRUE(zone->Init(&region));
        EXPECT_TRUE(waitFor([&] { return engineUp(zone->control()); }, kEngineMs)) << "engine not up";
        return zone;
    }

    TempFolder folder;
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CFlashMngr>> zones;
    std::vector<std::unique_ptr<CTouchFoder>> folders;
};

TEST_F(FlashScreen, ScaleModesPlaceTheMovieInItsZone)
{
    // A 200 x 100 stage: blue on the left half, yellow on the right.
    const std::string halves = movie("halves.swf", {200, 100, 0xFFFFFF, 10, {{{0, 0, 100, 100, 0x0000FF}, {100, 0, 100, 100, 0xFFFF00}}}});
    struct Case {
        const char* name;
        int aspect;
        std::vector<std::pair<std::pair<int, int>, Rgb>> points;
    };
    const std::vector<Case> cases = {
        // Stretched over the whole 400 x 400 zone.
        {"ExactFit", 2, {{{100, 20}, kBlue}, {{300, 380}, kYellow}}},
        // Twice its size, centred: the region's colour above and below.
        {"showAll", 1, {{{100, 200}, kBlue}, {{300, 200}, kYellow}, {{300, 50}, kBlack}, {{300, 350}, kBlack}}},
        // Its own size in the middle.
        {"NoScale", 0, {{{150, 200}, kBlue}, {{250, 200}, kYellow}, {{50, 200}, kBlack}, {{300, 120}, kBlack}}},
    };
    CFlashMngr* zone = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stRegion& region = regionOf(ZONE_FLASH, 0xFF000000, {{halves, 60, c.aspect, 200, 100}});
        if (!zone) {
            zone = flashAt({0, 0, 400, 400}, false, region);
        } else {
            zone->Stop();
            ASSERT_TRUE(zone->Init(&region));
        }
        ASSERT_TRUE(zone->Play());
        EXPECT_TRUE(waitFor(
            [&] { return std::all_of(c.points.begin(), c.points.end(), [&](const auto& p) { return near(pixel(p.first.first, p.first.second), p.second); }); },
            kMovieMs))
            << pixel(100, 20) << pixel(300, 50) << pixel(150, 200) << pixel(300, 120);
    }
}

TEST_F(FlashScreen, TransparentRegionShowsWhatLiesBelow)
{
    // A white stage with a blue square in its corner.
    const std::string square = movie("square.swf", {200, 100, 0xFFFFFF, 10, {{{0, 0, 50, 50, 0x0000FF}}}});
    CFlashMngr* transparent = flashAt({0, 0, 400, 200}, true, regionOf(ZONE_FLASH, 0x00000000, {{square}}));
    CFlashMngr* opaque = flashAt({400, 0, 400, 200}, false, regionOf(ZONE_FLASH, 0xFF00FF00, {{square}}));
    ASSERT_TRUE(transparent->Play());
    ASSERT_TRUE(opaque->Play());
    // Transparent: the square, and the red background around it.
    EXPECT_TRUE(waitFor([&] { return near(pixel(50, 50), kBlue) && near(pixel(300, 150), kRed); }, kMovieMs))
        << pixel(50, 50) << pixel(300, 150);
    // Opaque: the region's colour behind the movie.
    EXPECT_TRUE(waitFor([&] { return near(pixel(450, 50), kBlue) && near(pixel(700, 150), kGreen); }, kMovieMs))
        << pixel(450, 50) << pixel(700, 150);
}

TEST_F(FlashScreen, SameMovieTwiceIsRewound)
{
    // Magenta for the first three seconds, then cyan for 30 s.
    swf::Movie flash{200, 100, 0x000000, 1, {}};
    for (int i = 0; i < 3; ++i)
        flash.frames.push_back({{0, 0, 200, 100, 0xFF00FF}});
    for (int i = 0; i < 30; ++i)
        flash.frames.push_back({{0, 0, 200, 100, 0x00FFFF}});
    const std::string path = movie("flash.swf", flash);
    CFlashMngr* zone = flashAt({0, 0, 200, 100}, false, regionOf(ZONE_FLASH, 0xFF000000, {{path, 20}, {path, 60}}));
    ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(waitFor([&] { return near(pixel(100, 50), kCyan); }, kMovieMs)) << pixel(100, 50);
    // The second content starts the movie from its first frame again.
    EXPECT_TRUE(waitFor([&] { return near(pixel(100, 50), kMagenta); }, 60000)) << pixel(100, 50);
    EXPECT_TRUE(waitFor([&] { return near(pixel(100, 50), kCyan); }, kMovieMs)) << pixel(100, 50);
}

TEST_F(FlashScreen, TouchFolderPassesOverAProgramByItsDuration)
{
    const std::string green = movie("green.swf", {100, 100, 0x00FF00, 10, {{{0, 0, 100, 100, 0x00FF00}}}});
    const std::string blue = movie("blue.swf", {100, 100, 0x0000FF, 10, {{{0, 0, 100, 100, 0x0000FF}}}});
    stRegion& region = regionOf(ZONE_FOLDER, 0xFF000000, {{green, 20}, {folder.file("tool.exe"), 15}, {blue, 60}});
    folders.push_back(std::make_unique<CTouchFoder>(*host));
    CTouchFoder* zone = folders.back().get();
    ASSERT_TRUE(zone->Create({100, 100, 200, 200}, 0));
    ASSERT_TRUE(zone->Init(&region));
    ASSERT_TRUE(waitFor([&] { return engineUp(zone->control()); }, kEngineMs)) << "engine not up";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(zone->Play());
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 200), kGreen); }, kMovieMs)) << pixel(200, 200);
    // The program's time: nothing of the zone on screen, the background shows.
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 200), kRed); }, 25000)) << pixel(200, 200);
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 200), kBlue); }, kMovieMs)) << pixel(200, 200);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open: " + folder.file("tool.exe")), std::string::npos);
}

TEST_F(FlashScreen, LogoShowsOnlyAfterItsDelay)
{
    const std::string logo = movie("player.swf", {500, 500, 0x00FF00, 10, {{{0, 0, 500, 500, 0x00FF00}}}});
    CFlashMngr* zone = flashAt({0, 0, 800, 600}, false, regionOf(ZONE_FLASH, 0xFF000000, {{logo, 1, 0, 500, 500}}));
    ASSERT_TRUE(zone->PlayLoop(2));
    const gint64 started = g_get_monotonic_time();
    EXPECT_TRUE(waitFor([&] { return near(pixel(400, 300), kGreen); }, kMovieMs)) << pixel(400, 300);
    EXPECT_GE(g_get_monotonic_time() - started, 2000 * 1000);
    // Its own size in the middle of the screen.
    EXPECT_TRUE(near(pixel(100, 300), kBlack)) << pixel(100, 300);
    EXPECT_TRUE(posted.empty());
}

// A canvas starts its Flash zone before the engine is up: from its first frame the zone shows its
// region's colour, never the web view's white, until the movie comes (a white stage is drawn in
// the region's colour too).
TEST_F(FlashScreen, StartShowsTheRegionColourAndNeverWhite)
{
    const std::string half = movie("half.swf", {200, 100, 0xFFFFFF, 10, {{{0, 0, 100, 100, 0x00FF00}}}});
    zones.push_back(std::make_unique<CFlashMngr>(*host));
    CFlashMngr* zone = zones.back().get();
    ASSERT_TRUE(zone->Create({0, 0, 400, 400}, 0));
    ASSERT_TRUE(zone->Init(&regionOf(ZONE_FLASH, 0xFFFF00FF, {{half, 60, 2}})));
    ASSERT_TRUE(zone->Play());
    const auto white = [](const Rgb& c) { return c.r > 230 && c.g > 230 && c.b > 230; };
    int samples = 0;
    Rgb whiteSeen{-1, -1, -1};
    const bool shown = waitFor(
        [&] {
            const Rgb movieSide = pixel(100, 200), stageSide = pixel(300, 200);
            ++samples;
            if (white(movieSide) || white(stageSide))
                whiteSeen = white(movieSide) ? movieSide : stageSide;
            return near(movieSide, kGreen) && near(stageSide, kMagenta);
        },
        kEngineMs);
    EXPECT_TRUE(shown) << pixel(100, 200) << pixel(300, 200);
    EXPECT_EQ(whiteSeen.r, -1) << "white at some moment of " << samples << " samples";
    EXPECT_GT(samples, 10);
}

// What the engine cannot run (a file that is no Flash movie, a movie cut short) is one short log
// line; the zone shows its colour for the item's time and the list goes on to the next movie.
TEST_F(FlashScreen, UnplayableMovieIsOneLogLineAndTheListGoesOn)
{
    const std::string good = movie("good.swf", {200, 100, 0x00FF00, 10, {{{0, 0, 200, 100, 0x00FF00}}}});
    const std::string whole = swf::encode({200, 100, 0x0000FF, 10, {{{0, 0, 200, 100, 0x0000FF}}, {{{0, 0, 50, 50, 0xFF0000}}}}});
    std::ofstream(folder.file("cut.swf"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(folder.file("text.swf")) << "<html>this was saved from a browser</html>";
    stRegion& region = regionOf(ZONE_FLASH, 0xFFFF00FF, {{folder.file("text.swf"), 2}, {folder.file("cut.swf"), 2}, {good, 60}});
    // One after the other: each item starts when the one before ends.
    auto records = region.ptrContent.records<stContent>();
    records[1].startTime = 2;
    records[2].startTime = 4;
    testing::internal::CaptureStderr();
    CFlashMngr* zone = flashAt({0, 0, 200, 100}, false, region);
    ASSERT_TRUE(zone->Play());
    bool blueSeen = false;
    EXPECT_TRUE(waitFor([&] {
        blueSeen = blueSeen || near(pixel(150, 80), kBlue);
        return near(pixel(100, 50), kGreen);
    }, kMovieMs)) << pixel(100, 50);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(blueSeen);
    EXPECT_NE(log.find("The Flash movie " + folder.file("text.swf") + " cannot be played: not a Flash movie"), std::string::npos) << log;
    EXPECT_NE(log.find("The Flash movie " + folder.file("cut.swf") + " cannot be played: cut short ("), std::string::npos) << log;
    EXPECT_EQ(log.find("Flash engine error"), std::string::npos) << log;
}

TEST_F(FlashScreen, WithoutTheEngineFilesNothingIsShown)
{
    FlashEngine::setFolder(folder.file("no-engine"));
    CFlashMngr zone(*host);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(zone.Create({0, 0, 200, 200}, 0));
    EXPECT_FALSE(zone.ready());
    FlashEngine::setFolder("");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" : Fail to create ActiveX of ShockwaveFlash"), std::string::npos);
    EXPECT_FALSE(zone.Init(&regionOf(ZONE_FLASH, 0xFF000000, {{folder.file("a.swf")}})));
    EXPECT_FALSE(zone.Play());
}

}  // namespace
