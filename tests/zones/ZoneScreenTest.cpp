// Zones on a real X display (own Xvfb): a channel window with a background and picture zones at
// their regions, checked by the colours on screen. Every wait is for a condition, with a deadline.
#include "CXShowMngr.h"
#include "CZoneMngr.h"
#include "GtkZoneHost.h"
#include "PictureShow.h"
#include "ScreenKit.h"
#include "ZoneFixtures.h"
#include "ZoneMessages.h"

#include "platform/MessageLoop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

using namespace zone_fixtures;

namespace {

class ZoneScreen : public ChannelScreen {
protected:
    void SetUp() override
    {
        ChannelScreen::SetUp();
        ASSERT_TRUE(showBackground(0xFFFF0000)) << pixel(20, 20);

        ASSERT_TRUE(writePicture(folder.file("green.jpg"), 160, 120, 0x00FF00FF, "jpeg"));
        ASSERT_TRUE(writePicture(folder.file("blue.jpg"), 160, 120, 0x0000FFFF, "jpeg"));
        ASSERT_TRUE(writePicture(folder.file("white50.png"), 160, 120, 0xFFFFFF80, "png", true));
        ASSERT_TRUE(writePicture(folder.file("yellow.gif.png"), 100, 75, 0xFFFF00FF, "png"));
        std::ofstream(folder.file("broken.jpg")) << "garbage";
    }

    void TearDown() override
    {
        zones.clear();
        ChannelScreen::TearDown();
    }

    // A picture zone at `rect` whose region has the colour and the pictures (name, effect, aspect, w, h).
    struct Item {
        std::string name;
        uint8_t effect = 0;
        int aspect = ASPECT_FULL;
        uint16_t width = 0, height = 0;
        uint32_t duration = 1;
    };
    CXShowMngr* picturesAt(const ZoneRect& rect, uint32_t colour, const std::vector<Item>& items, bool repeat = false)
    {
        std::vector<Timing> timings;
        uint32_t at = 0;
        for (const Item& item : items) {
            timings.push_back({at, item.duration});
            at += item.duration;
        }
        regions.push_back(std::make_unique<stRegion>(mediaRegion(ZONE_PHOTO, timings, repeat)));
        stRegion& region = *regions.back();
        region.BkColor = colour;
        auto records = region.ptrContent.records<stContent>();
        for (size_t i = 0; i < items.size(); ++i) {
            records[i].path = items[i].name.empty() ? "" : folder.file(items[i].name);
            records[i].trEffect = items[i].effect;
            records[i].aspect = items[i].aspect;
            records[i].width = items[i].width;
            records[i].height = items[i].height;
        }
        zones.push_back(std::make_unique<CXShowMngr>(*host));
        CXShowMngr* zone = zones.back().get();
        EXPECT_TRUE(zone->Create(rect));
        EXPECT_TRUE(zone->Init(&region));
        return zone;
    }

    TempFolder folder;
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CXShowMngr>> zones;
};

TEST_F(ZoneScreen, PicturesShowAtTheirRegionsOverTheBackground)
{
    // A stretched JPEG, and a small PNG kept at its size and centred over the zone's colour.
    CXShowMngr* full = picturesAt({100, 100, 200, 150}, 0xFF0000FF, {{"green.jpg", 0, ASPECT_FULL, 160, 120, 10}});
    CXShowMngr* centred = picturesAt({400, 100, 300, 200}, 0xFF000000,
                                     {{"yellow.gif.png", 0, ASPECT_ORIGINAL, 100, 75, 10}});
    ASSERT_TRUE(full->Play());
    ASSERT_TRUE(centred->Play());
    EXPECT_TRUE(waitFor([&] { return near(pixel(110, 110), {0, 255, 0}) && near(pixel(290, 240), {0, 255, 0}); }))
        << pixel(110, 110);
    EXPECT_TRUE(waitFor([&] { return near(pixel(550, 200), {255, 255, 0}); })) << pixel(550, 200);
    EXPECT_EQ(centred->imageRect(), (ZoneRect{500, 163, 100, 75}));
    EXPECT_TRUE(near(pixel(410, 110), {0, 0, 0})) << "zone colour around the picture: " << pixel(410, 110);
    EXPECT_TRUE(near(pixel(50, 50), {255, 0, 0})) << "background: " << pixel(50, 50);
    EXPECT_TRUE(near(pixel(310, 110), {255, 0, 0})) << "outside the zone: " << pixel(310, 110);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), WM_RESETSCHDD), 2);

    // Stopped zones leave the screen to the background.
    full->Stop();
    centred->Stop();
    EXPECT_TRUE(waitFor([&] { return near(pixel(110, 110), {255, 0, 0}) && near(pixel(550, 200), {255, 0, 0}); }))
        << pixel(110, 110) << pixel(550, 200);
}

TEST_F(ZoneScreen, LayeredZoneColourIsDrawnWithItsAlpha)
{
    CZoneMngr layered(*host);
    ASSERT_TRUE(layered.Create({600, 400, 100, 100}, 1));
    layered.SetBkColor(0x800000FF);
    layered.MoveToZone();
    // Half blue over the red background.
    EXPECT_TRUE(waitFor([&] { return near(pixel(650, 450), {127, 0, 128}, 30); })) << pixel(650, 450);
    layered.DestroyWindow();
    EXPECT_TRUE(waitFor([&] { return near(pixel(650, 450), {255, 0, 0}); })) << pixel(650, 450);
}

TEST_F(ZoneScreen, TransparentPngBlendsWithWhatLiesBelow)
{
    CXShowMngr* zone = picturesAt({100, 100, 200, 150}, 0xFF000000, {{"white50.png", 0, ASPECT_FULL, 0, 0, 10}});
    ASSERT_TRUE(zone->Play());
    EXPECT_TRUE(zone->pngShown());
    // Half-transparent white over the zone's black.
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 175), {128, 128, 128}, 30); })) << pixel(200, 175);
}

TEST_F(ZoneScreen, WipeAndCrossFadeBringTheNextPictureOn)
{
    CXShowMngr* wipe = picturesAt({0, 0, 400, 300}, 0xFF000000, {{"green.jpg", 0}, {"blue.jpg", 2}}, true);
    CXShowMngr* fade = picturesAt({400, 300, 400, 300}, 0xFF000000, {{"green.jpg", 0}, {"blue.jpg", 1}}, true);
    ASSERT_TRUE(wipe->Play());
    ASSERT_TRUE(fade->Play());
    ASSERT_TRUE(waitFor([&] { return near(pixel(200, 150), {0, 255, 0}) && near(pixel(600, 450), {0, 255, 0}); }));
    // Half way through the wipe from the left: blue on the left, still green on the right.
    EXPECT_TRUE(waitFor([&] { return near(pixel(40, 150), {0, 0, 255}) && near(pixel(360, 150), {0, 255, 0}); }))
        << pixel(40, 150) << pixel(360, 150);
    EXPECT_TRUE(wipe->GetIsBusy());
    // The cross-fade passes through a mix of both.
    EXPECT_TRUE(waitFor([&] {
        const Rgb c = pixel(600, 450);
        return c.g > 60 && c.b > 60;
    })) << pixel(600, 450);
    EXPECT_TRUE(waitFor([&] { return near(pixel(360, 150), {0, 0, 255}) && near(pixel(600, 450), {0, 0, 255}); }));
    EXPECT_TRUE(waitFor([&] { return !wipe->GetIsBusy() && !fade->GetIsBusy(); }));
}

// Each wipe uncovers the next picture from its own side and redraws only the band it uncovered
// since the last frame: at its end no pixel of the zone may still show the picture before.
TEST_F(ZoneScreen, EveryWipeUncoversFromItsSideAndLeavesNothingOfThePictureBefore)
{
    PictureShow::setTransitionMs(1200);
    const struct {
        uint8_t effect;
        ZoneRect rect;
        int firstX, firstY;  // uncovered early
        int lastX, lastY;    // uncovered late
    } wipes[] = {
        {2, {0, 0, 400, 300}, 20, 150, 380, 150},
        {3, {400, 0, 400, 300}, 780, 150, 420, 150},
        {4, {0, 300, 400, 300}, 200, 320, 200, 580},
        {5, {400, 300, 400, 300}, 600, 580, 600, 320},
    };
    std::vector<CXShowMngr*> zones;
    for (const auto& w : wipes)
        zones.push_back(picturesAt(w.rect, 0xFF000000, {{"green.jpg", 0}, {"blue.jpg", w.effect}}, true));
    for (CXShowMngr* zone : zones)
        ASSERT_TRUE(zone->Play());
    for (const auto& w : wipes) {
        EXPECT_TRUE(waitFor([&] { return near(pixel(w.firstX, w.firstY), {0, 0, 255}) && near(pixel(w.lastX, w.lastY), {0, 255, 0}); }, 4000))
            << "wipe " << int(w.effect) << ": " << pixel(w.firstX, w.firstY) << pixel(w.lastX, w.lastY);
    }
    EXPECT_TRUE(waitFor([&] {
        for (CXShowMngr* zone : zones)
            if (zone->GetIsBusy())
                return false;
        return true;
    }, 4000));
    PictureShow::setTransitionMs(PictureShow::kTransitionMs);
    gdk_display_sync(gdk_display_get_default());
    for (const auto& w : wipes) {
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), w.rect.left, w.rect.top,
                                                     w.rect.width, w.rect.height);
        ASSERT_NE(shot, nullptr);
        const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
        const guchar* p = gdk_pixbuf_get_pixels(shot);
        int notBlue = 0;
        for (int y = 0; y < w.rect.height; ++y)
            for (int x = 0; x < w.rect.width; ++x) {
                const guchar* c = p + y * stride + x * channels;
                notBlue += !near({c[0], c[1], c[2]}, {0, 0, 255});
            }
        g_object_unref(shot);
        EXPECT_EQ(notBlue, 0) << "wipe " << int(w.effect);
    }
}

TEST_F(ZoneScreen, BrokenPictureIsSkippedAndTheListGoesOn)
{
    CXShowMngr* zone = picturesAt({100, 100, 200, 150}, 0xFF0000FF, {{"broken.jpg", 0}, {"green.jpg", 0}});
    zone->SetTrig();
    ASSERT_TRUE(zone->Play());
    // No picture for the broken one: the zone shows its own colour, then the next picture.
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 175), {0, 0, 255}); })) << pixel(200, 175);
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 175), {0, 255, 0}); }, 4000)) << pixel(200, 175);
    EXPECT_TRUE(waitFor([&] { return std::count(posted.begin(), posted.end(), WM_CNVSLOOP) == 1; }, 4000));
}

// A picture due while the last transition still runs waits for it (retried every 300 ms).
TEST_F(ZoneScreen, PictureWaitsForABusyTransition)
{
    PictureShow::setTransitionMs(1600);
    CXShowMngr* zone = picturesAt({100, 100, 200, 150}, 0xFF000000,
                                  {{"green.jpg", 0}, {"blue.jpg", 1}, {"green.jpg", 2}}, false);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(waitFor([&] { return zone->GetIsBusy(); }, 4000));
    const gint64 busyFrom = g_get_monotonic_time();
    // The third picture wipes in only once the cross-fade to the second is over.
    EXPECT_TRUE(waitFor([&] { return zone->machine().current() == 2u && near(pixel(110, 175), {0, 255, 0}); }, 6000));
    const gint64 waited = g_get_monotonic_time() - busyFrom;
    const std::string log = testing::internal::GetCapturedStderr();
    PictureShow::setTransitionMs(PictureShow::kTransitionMs);
    EXPECT_NE(log.find("GetIsBusy() == VARIANT_TRUE"), std::string::npos);
    EXPECT_GE(waited, 1500 * 1000);
}

TEST_F(ZoneScreen, ClosingWaitsForTheTransitionAndClearsTheScreen)
{
    CXShowMngr* zone = picturesAt({100, 100, 200, 150}, 0xFF000000, {{"green.jpg", 0}, {"blue.jpg", 1}}, true);
    ASSERT_TRUE(zone->Play());
    ASSERT_TRUE(waitFor([&] { return zone->GetIsBusy(); }, 4000));
    zone->Stop();
    zone->Close();
    EXPECT_TRUE(waitFor([&] { return zone->IsClosed(); }, 3000));
    EXPECT_TRUE(waitFor([&] { return near(pixel(200, 175), {255, 0, 0}); })) << pixel(200, 175);
}

}  // namespace
