// The picture zone without a display: fitting, which view shows a picture, skipped pictures,
// zones of size 0, closing against the canvas's life, scaled copies and timer ids.
#include "CPNGViewer.h"
#include "CXShowMngr.h"
#include "PictureFit.h"
#include "PictureLoader.h"
#include "PictureShow.h"
#include "ScaledCopies.h"
#include "VirtualClock.h"
#include "ZoneFixtures.h"
#include "ZoneGlobals.h"
#include "ZoneMessages.h"
#include "ZoneTimerIds.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace zone_fixtures;

namespace {

struct FitCase {
    const char* name;
    ZoneRect zone;
    int aspect;
    uint32_t width, height;
    ZoneRect expected;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class PictureFitting : public ::testing::TestWithParam<FitCase> {};

TEST_P(PictureFitting, PlacesThePictureInTheZone)
{
    const FitCase& c = GetParam();
    const PictureFit fit = fitPicture(c.zone, c.aspect, c.width, c.height);
    EXPECT_EQ(fit.rect, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureFitting,
    ::testing::Values(
        FitCase{"SmallOriginalStaysCentred", {100, 50, 800, 600}, ASPECT_ORIGINAL, 400, 300, {300, 200, 400, 300}},
        FitCase{"SmallFitGrows", {0, 0, 800, 600}, ASPECT_FIT, 400, 300, {0, 0, 800, 600}},
        FitCase{"FullFillsTheZone", {10, 20, 800, 600}, ASPECT_FULL, 400, 300, {10, 20, 800, 600}},
        FitCase{"WideFitCentredVertically", {0, 0, 800, 600}, ASPECT_FIT, 1600, 600, {0, 150, 800, 300}},
        FitCase{"LargeOriginalShrinks", {0, 0, 800, 600}, ASPECT_ORIGINAL, 1600, 600, {0, 150, 800, 300}},
        FitCase{"NoSizeFillsTheZone", {0, 0, 800, 600}, ASPECT_FIT, 0, 300, {0, 0, 800, 600}},
        FitCase{"ZoneOfSizeZero", {5, 5, 0, 0}, ASPECT_FIT, 400, 300, {5, 5, 0, 0}},
        FitCase{"ZoneOfWidthZero", {5, 5, 0, 600}, ASPECT_ORIGINAL, 400, 300, {5, 5, 0, 600}}),
    [](const auto& info) { return std::string(info.param.name); });

class PictureZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writePicture(folder.file("blue.jpg"), 64, 48, 0x0000FFFF, "jpeg"));
        ASSERT_TRUE(writePicture(folder.file("red.png"), 64, 48, 0xFF000080, "png", true));
        ASSERT_TRUE(writePicture(folder.file("green.png"), 64, 48, 0x00FF00FF, "png", false));
        ASSERT_TRUE(writePicture(folder.file("white.bmp"), 64, 48, 0xFFFFFFFF, "bmp"));
        std::ofstream(folder.file("broken.jpg")) << "not a picture at all";
    }

    // A photo region of pictures (path, effect), each shown 2 s after the other.
    stRegion pictures(const std::vector<std::pair<std::string, uint8_t>>& items, bool repeat = false)
    {
        std::vector<Timing> timings;
        for (size_t i = 0; i < items.size(); ++i)
            timings.push_back({static_cast<uint32_t>(2 * i), 2});
        stRegion region = mediaRegion(ZONE_PHOTO, timings, repeat);
        auto records = region.ptrContent.records<stContent>();
        for (size_t i = 0; i < items.size(); ++i) {
            records[i].path = items[i].first.empty() ? "" : folder.file(items[i].first);
            records[i].trEffect = items[i].second;
            records[i].aspect = ASPECT_FULL;
        }
        return region;
    }

    TempFolder folder;
    VirtualClock clock;
    VirtualZoneHost host{clock};
};

// Which view shows a picture: the picture show for effects and (in photo mode) for everything but
// PNG; the alpha view for a PNG without effect, and in Office-image mode for any picture without.
TEST_F(PictureZone, PicksTheViewByTypeEffectAndMode)
{
    struct Case {
        const char* file;
        uint8_t effect;
        bool officeImage;
        bool png;
    } cases[] = {
        {"blue.jpg", 0, false, false}, {"red.png", 0, false, true},   {"red.png", 1, false, false},
        {"blue.jpg", 0, true, true},   {"white.bmp", 0, false, false}, {"green.png", 200, false, true},
    };
    for (const Case& c : cases) {
        stRegion region = pictures({{c.file, c.effect}});
        CXShowMngr zone(host, c.officeImage);
        ASSERT_TRUE(zone.Create({0, 0, 320, 240}));
        ASSERT_TRUE(zone.Init(&region));
        ASSERT_TRUE(zone.Play());
        EXPECT_EQ(zone.pngShown(), c.png) << c.file << " effect " << int(c.effect);
        EXPECT_EQ(zone.currentPath(), folder.file(c.file));
        EXPECT_TRUE(c.png ? zone.pngViewer()->hasPicture() : zone.show()->picture() != nullptr) << c.file;
        EXPECT_TRUE(bisImagePlaying);
    }
}

// A missing or unreadable picture is logged; its time passes with no picture; the list goes on.
TEST_F(PictureZone, SkipsMissingAndBrokenPictures)
{
    stRegion region = pictures({{"", 0}, {"broken.jpg", 0}, {"nothere.png", 0}, {"blue.jpg", 1}, {"red.png", 0}});
    CXShowMngr zone(host);
    ASSERT_TRUE(zone.Create({0, 0, 320, 240}));
    ASSERT_TRUE(zone.Init(&region));
    zone.SetTrig();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(zone.Play());
    std::vector<std::string> seen;
    auto note = [&] {
        seen.push_back(zone.pngShown() ? "png" : zone.show()->picture() ? "show" : "none");
    };
    note();
    clock.advance(10000, note);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, (std::vector<std::string>{"none", "none", "none", "show", "png", "png"}));
    EXPECT_EQ(host.count(WM_CNVSLOOP), 1u);
    EXPECT_NE(log.find("Image Loading failed!"), std::string::npos);
    EXPECT_NE(log.find("set bisImagePlaying FALSE in LoadImageFixedSize"), std::string::npos);
    EXPECT_TRUE(bisImagePlaying);
}

// A region of size 0 shows nothing, divides by nothing, and keeps its time line.
TEST_F(PictureZone, ZoneOfSizeZeroKeepsItsTimeLine)
{
    stRegion region = pictures({{"blue.jpg", 0}, {"red.png", 0}});
    for (auto& content : region.ptrContent.records<stContent>()) {
        content.aspect = ASPECT_ORIGINAL;
        content.width = 640;
        content.height = 480;
    }
    CXShowMngr zone(host);
    ASSERT_TRUE(zone.Create({0, 0, 0, 0}));
    ASSERT_TRUE(zone.Init(&region));
    zone.SetTrig();
    ASSERT_TRUE(zone.Play());
    clock.advance(5000);
    EXPECT_EQ(host.count(WM_CNVSLOOP), 1u);
    EXPECT_FALSE(zone.window().onScreen());
}

// Closed zones let go of the canvas: the canvas is freed while timers would still be due.
TEST_F(PictureZone, ClosedZoneNeverReadsTheFreedCanvas)
{
    auto canvas = std::make_unique<stCnvs>();
    canvas->ptrRegion.push_back(pictures({{"blue.jpg", 1}, {"red.png", 0}, {"green.png", 0}}, true));
    canvas->nRegion = 1;
    CXShowMngr zone(host);
    ASSERT_TRUE(zone.Create({0, 0, 320, 240}));
    ASSERT_TRUE(zone.Init(&canvas->ptrRegion[0]));
    ASSERT_TRUE(zone.Play());
    clock.advance(1000);
    zone.Stop();
    zone.Close();
    EXPECT_TRUE(zone.IsClosed());
    canvas.reset();
    clock.advance(20000);
    EXPECT_EQ(clock.liveTimers(), 0u);
}

// A zone deleted before it closed (the force-close path) leaves no timer behind.
TEST_F(PictureZone, DeletedPlayingZoneLeavesNoTimer)
{
    stRegion region = pictures({{"blue.jpg", 0}, {"red.png", 0}}, true);
    auto zone = std::make_unique<CXShowMngr>(host);
    ASSERT_TRUE(zone->Create({0, 0, 320, 240}));
    ASSERT_TRUE(zone->Init(&region));
    ASSERT_TRUE(zone->Play());
    clock.advance(2500);
    ASSERT_GT(clock.liveTimers(), 0u);
    zone.reset();
    EXPECT_EQ(clock.liveTimers(), 0u);
    clock.advance(10000);
}

TEST_F(PictureZone, AlphaComesFromThePngColourType)
{
    std::ofstream(folder.file("short.png")) << "\x89PNG";
    EXPECT_TRUE(CPNGViewer::HasAlpha(folder.file("red.png")));
    EXPECT_FALSE(CPNGViewer::HasAlpha(folder.file("green.png")));
    EXPECT_FALSE(CPNGViewer::HasAlpha(folder.file("blue.jpg")));
    EXPECT_FALSE(CPNGViewer::HasAlpha(folder.file("short.png")));
    EXPECT_FALSE(CPNGViewer::HasAlpha(folder.file("missing.png")));
}

// Closing a canvas removes the reader's scaled copies and never a customer's picture.
TEST_F(PictureZone, ScaledCopiesGoOriginalsStay)
{
    const std::string original = folder.file("photo.jpg");
    const std::string copy = original + "+oqd1.jpg";
    const std::string kept = original + "+uqd2.png";
    const std::string linked = folder.file("link+uqd1.jpg");
    for (const std::string& path : {original, copy, kept})
        ASSERT_TRUE(writePicture(path, 8, 8, 0x808080FF, "jpeg"));
    std::filesystem::create_symlink(original, linked);
    stRegion region = pictures({{"photo.jpg", 0}, {"photo.jpg+oqd1.jpg", 0}, {"photo.jpg+uqd2.png", 0},
                                {"link+uqd1.jpg", 0}, {"", 0}});
    EXPECT_EQ(ScaledCopies::remove(region), 2);
    EXPECT_TRUE(std::filesystem::exists(original));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::is_symlink(linked));

    for (const char* name : {"a.jpg+oqd1.jpg", "a.png+uqd2.png", "C:\\m\\b.bmp+oqd1.jpg"})
        EXPECT_TRUE(ScaledCopies::isScaledCopy(name)) << name;
    for (const char* name : {"a.jpg", "a+oqd.jpg", "a+oqdx.jpg", "a+xqd1.jpg", "+oqd1.gif", ""})
        EXPECT_FALSE(ScaledCopies::isScaledCopy(name)) << name;
}

// The next picture is decoded ahead once the loop is idle. One asked for before its decode began
// is decoded there and then: nothing waits for a decode that has not started (that wait would
// last its whole two-second limit), and the dropped one never runs.
TEST_F(PictureZone, DecodesAheadOnceTheLoopIsIdleAndNeverWaitsForADecodeNotBegun)
{
    using namespace std::chrono;
    const std::string blue = folder.file("blue.jpg"), white = folder.file("white.bmp");
    auto idle = [] {
        while (g_main_context_pending(nullptr))
            g_main_context_iteration(nullptr, FALSE);
    };
    PictureLoader loader;
    const unsigned ahead = PictureLoader::takenAhead(), onDemand = PictureLoader::takenOnDemand();
    loader.prefetch(blue, 32, 24);
    const auto asked = steady_clock::now();
    EXPECT_TRUE(loader.take(blue, 32, 24));
    EXPECT_LT(steady_clock::now() - asked, milliseconds(1500));
    EXPECT_EQ(PictureLoader::takenOnDemand(), onDemand + 1);
    idle();

    // Replaced before the loop was idle: only the later one is decoded, ahead.
    loader.prefetch(blue, 16, 12);
    loader.prefetch(white, 32, 24);
    idle();
    EXPECT_TRUE(loader.take(white, 32, 24));
    EXPECT_EQ(PictureLoader::takenAhead(), ahead + 1);
    EXPECT_EQ(PictureLoader::takenOnDemand(), onDemand + 1);
}

TEST(ZoneTimerIdCounter, WrapsAfterTheClassLimit)
{
    ZoneTimerIds frames{100, 995};
    uint32_t first = 0, second = 0;
    for (int init = 1; init <= 449; ++init) {
        first = frames.take();
        second = frames.take();
        frames.wrap();
        if (init == 448) {
            EXPECT_EQ(first, 994u);
            EXPECT_EQ(second, 995u);
        }
    }
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(second, 101u);

    // A picture zone takes four ids in one Init: duration, start delay, busy retry, close wait.
    VirtualClock clock;
    VirtualZoneHost host(clock);
    stRegion region = mediaRegion(ZONE_PHOTO, {{0, 1}});
    g_nPhotoTimerId.reset();
    CXShowMngr a(host), b(host);
    ASSERT_TRUE(a.Create({0, 0, 10, 10}) && b.Create({0, 0, 10, 10}));
    ASSERT_TRUE(a.Init(&region) && b.Init(&region));
    EXPECT_EQ(g_nPhotoTimerId.next(), 3008u);
}

}  // namespace
