// The movie zone in synchronised play on a real X display (own Xvfb), with a stand-in group whose
// clock runs an hour ahead of this PC's: a run starts at its group time whether that lies ahead
// or has passed, and shows the frame the group's time names; a video that falls behind is moved
// up to its group, one that runs ahead is left alone. The clip's every frame has a colour that
// names it, so the frame on screen is read from one pixel.
#include "CDShowPlayer.h"
#include "CZoneMngr.h"
#include "FrameClip.h"
#include "GtkZoneHost.h"
#include "MovieSync.h"
#include "ZoneFixtures.h"

#include "platform/MessageLoop.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace zone_fixtures;

namespace {

constexpr int64_t kFrameUs = 1000000 / frame_clip::kFps;

// A group whose clock is this PC's steady clock plus an offset the test moves.
class StandInGroup : public MovieSync {
public:
    bool IsSynchronised() const override { return true; }
    std::optional<int64_t> PlayStartUs() const override { return startUs; }
    int64_t GroupNowUs() const override { return SteadyNowUs() + offsetUs; }
    int64_t SteadyUsAt(int64_t groupUs) const override { return groupUs - offsetUs; }

    int64_t offsetUs = 3600LL * 1000000;
    int64_t startUs = 0;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!condition()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        // Below the redraw's priority: however long a check takes, the zone's frames still paint.
        g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 2, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

class MovieSyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    }

    void SetUp() override
    {
        clip = folder.file("frames.mp4");
        ASSERT_TRUE(frame_clip::make(clip, 20));
        window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_default_size(GTK_WINDOW(window), 640, 360);
        layout = gtk_layout_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(window), layout);
        gtk_widget_show_all(window);
        auto& loop = platform::MessageLoop::current();
        loop.setThreadHandler([](const platform::Message&) {});
        host = std::make_unique<GtkZoneHost>(GTK_LAYOUT(layout), 0, 0, loop.threadId());
        MovieSync::Install(&group);
    }

    void TearDown() override
    {
        MovieSync::Install(nullptr);
        zone.reset();
        host.reset();
        gtk_widget_destroy(window);
        waitFor([] { return false; }, 50);
    }

    // A movie zone playing the clip for 30 s, its pass started by the group at `startUs`.
    void play(int64_t startUs)
    {
        group.startUs = startUs;
        region = mediaRegion(ZONE_MOVIE, {{0, 30}});
        auto records = region.ptrContent.records<stContent>();
        records[0].path = clip;
        records[0].aspect = 2;
        records[0].mute = 1;
        zone = std::make_unique<CDShowPlayer>(*host);
        ASSERT_TRUE(zone->Create({0, 0, 320, 180}));
        ASSERT_TRUE(zone->Init(&region));
        ASSERT_TRUE(zone->Play());
    }

    // The frame on screen less the frame the group's time names (the group time taken halfway
    // through reading the pixel); nothing while no frame of the clip shows.
    std::optional<int> framesAhead()
    {
        const int64_t before = group.GroupNowUs();
        gdk_display_sync(gdk_display_get_default());
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 160, 90, 1, 1);
        const int64_t at = (before + group.GroupNowUs()) / 2;
        if (!shot)
            return std::nullopt;
        const guchar* p = gdk_pixbuf_get_pixels(shot);
        const int shown = frame_clip::frameOf(p[0], p[1], p[2]);
        g_object_unref(shot);
        if (shown < 0)
            return std::nullopt;
        const int due = static_cast<int>(std::max<int64_t>(0, at - group.startUs) / kFrameUs);
        return frame_clip::framesApart(shown, due);
    }

    // The frames on screen over `ms` of play against the group's: the median of how far ahead
    // they lie and the share of samples more than `limit` frames off.
    struct Agreement {
        int median = 1000;
        double outside = 1.0;
        size_t samples = 0;
    };
    Agreement agreement(int ms, int limit)
    {
        std::vector<int> ahead;
        waitFor([&] {
            if (std::optional<int> d = framesAhead())
                ahead.push_back(*d);
            return false;
        }, ms);
        Agreement a;
        a.samples = ahead.size();
        if (ahead.empty())
            return a;
        std::sort(ahead.begin(), ahead.end());
        a.median = ahead[ahead.size() / 2];
        a.outside = double(std::count_if(ahead.begin(), ahead.end(), [&](int d) { return std::abs(d) > limit; })) /
                    double(ahead.size());
        return a;
    }
    // Whether, within `timeoutMs`, half a second of play shows the group's frames: within two
    // frames at the median, most samples within three (the screen of a loaded machine lags).
    bool comesInStep(int timeoutMs)
    {
        const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
        while (g_get_monotonic_time() < deadline) {
            const Agreement a = agreement(500, 3);
            fprintf(stderr, "agreement samples=%zu median=%d outside=%.2f\n", a.samples, a.median, a.outside);
            if (a.samples >= 5 && std::abs(a.median) <= 2 && a.outside < 0.3)
                return true;
        }
        return false;
    }

    TempFolder folder;
    std::string clip;
    StandInGroup group;
    GtkWidget* window = nullptr;
    GtkWidget* layout = nullptr;
    std::unique_ptr<GtkZoneHost> host;
    stRegion region;
    std::unique_ptr<CDShowPlayer> zone;
};

// Ahead: the pipeline is handed the start and holds the first frame until then (near, or far
// enough for the zone's start timer). Passed: it joins at the frame the group has reached.
TEST_F(MovieSyncTest, ARunStartsAtItsGroupTimeAndShowsTheGroupsFrame)
{
    struct Case {
        const char* name;
        int64_t startInMs;
    };
    for (const Case& c : {Case{"start 3 s ahead", 3000}, Case{"start 6 s ahead", 6000},
                          Case{"started 2.5 s ago", -2500}}) {
        SCOPED_TRACE(c.name);
        play(group.GroupNowUs() + c.startInMs * 1000);
        if (c.startInMs > 0) {
            // Once its first frame is up (the case before may still be on screen until then),
            // only that frame shows until the start. (A machine too loaded to open the file
            // before the start shows nothing before it.)
            std::vector<int> before;
            waitFor([&] {
                std::optional<int> d = framesAhead();
                if (d && (*d == 0 || !before.empty()))
                    before.push_back(*d);
                return group.GroupNowUs() > group.startUs - 200000;
            }, int(c.startInMs) + 5000);
            if (!before.empty()) {
                EXPECT_EQ(*std::max_element(before.begin(), before.end()), 0);
            }
        }
        // From the start (or the late join) on, it shows the group's frame.
        waitFor([&] { return group.GroupNowUs() > group.startUs; }, 10000);
        EXPECT_TRUE(comesInStep(8000));
        zone->Close();
        zone.reset();
    }
}

// The group's clock jumps 1.5 s ahead: the video, now behind, is moved up to it. It jumps back
// 1.5 s: the video, now ahead, plays on and is never moved back.
TEST_F(MovieSyncTest, AVideoBehindIsMovedUpAndOneAheadIsLeftAlone)
{
    play(group.GroupNowUs() + 500000);
    ASSERT_TRUE(comesInStep(10000));

    group.offsetUs += 1500000;
    EXPECT_TRUE(comesInStep(8000));

    group.offsetUs -= 1500000;
    // Several checks pass (every 700 ms for this light file): the video stays 45 frames ahead.
    Agreement ahead = agreement(3000, 1000);
    EXPECT_GT(ahead.samples, 20u);
    EXPECT_NEAR(ahead.median, 45, 4);
}

}  // namespace
