// Repeats a canvas of pictures many times in one process on a real display (run it under
// tests/run-with-xvfb) and measures what a repeat costs on screen: the time from the end of a pass
// (the trigger zone's WM_CNVSLOOP) to the first frame that shows the next pass, and the growth of
// resident memory over the repeats. The zones' timers run on a shortened clock (one document
// second = 150 ms, transitions shortened alike) so that a thousand passes take minutes, not hours; the repeat itself
// (StopAll, then PlayAll, as the canvas repeat does) is the real one.
//
//   zones_bench [repeats=1000] [ms-per-second=150]

#include "CXShowMngr.h"
#include "CZoneMngr.h"
#include "DocumentRecords.h"
#include "GtkZoneHost.h"
#include "PictureLoader.h"
#include "PictureShow.h"
#include "ProcessStats.h"
#include "ZoneMessages.h"

#include "platform/MessageLoop.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Zone timers on a shortened clock; thread messages noted with their time.
class BenchHost : public ZoneHost {
public:
    // The wrapped host gets origin 0,0, the same origin the overrides below report, so zone
    // coordinates equal layout coordinates.
    BenchHost(GtkLayout* layout, platform::ThreadId main, double scale) : m_host(layout, 0, 0, main), m_scale(scale) {}

    GtkLayout* surface() override { return m_host.surface(); }
    int originX() const override { return 0; }
    int originY() const override { return 0; }
    std::unique_ptr<ZoneTimers> makeTimers(std::function<void(uint32_t)> onTimer) override
    {
        // Wraps the real timers and changes nothing but the interval; ids and the callback pass
        // through, so a zone cannot tell that its clock runs fast.
        struct Scaled : ZoneTimers {
            std::unique_ptr<ZoneTimers> inner;
            double scale;
            // At the default scale of 0.15 a zone asking for 1000 ms is called after 150 ms; the
            // fraction of a millisecond is cut off.
            void set(uint32_t id, uint32_t ms) override { inner->set(id, static_cast<uint32_t>(ms * scale)); }
            void kill(uint32_t id) override { inner->kill(id); }
            void killAll() override { inner->killAll(); }
        };
        auto timers = std::make_unique<Scaled>();
        timers->inner = m_host.makeTimers(std::move(onTimer));
        timers->scale = m_scale;
        return timers;
    }
    bool postThreadMessage(uint32_t msg, uint64_t wParam, int64_t lParam) override
    {
        // The time is noted before the message is queued, so the wait in the queue counts as part
        // of the gap.
        if (msg == WM_CNVSLOOP)
            passEnded = g_get_monotonic_time();
        return m_host.postThreadMessage(msg, wParam, lParam);
    }

    // Monotonic time in microseconds of the latest pass end; the thread handler in main copies it
    // into waitingSince.
    int64_t passEnded = 0;

private:
    GtkZoneHost m_host;
    double m_scale;
};

bool writePicture(const std::string& path, int width, int height, int seed, const char* type, bool alpha)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stepped by the stride because the pixbuf may pad them beyond width *
            // channels.
            guchar* p = pixels + y * stride + x * channels;
            // The seed shifts the colours and the cast wraps at 256: for x = 480 of 960, seed 1
            // gives 127 + 40 = 167, seed 11 gives 127 + 440 = 567, stored as 55.
            p[0] = static_cast<guchar>(x * 255 / width + seed * 40);
            p[1] = static_cast<guchar>(y * 255 / height + seed * 70);
            p[2] = static_cast<guchar>((x ^ y) + seed * 30);
            // Alpha runs from 128 to 255, so the picture is partly transparent but nowhere
            // invisible.
            if (alpha)
                p[3] = static_cast<guchar>(128 + (x + y) % 128);
        }
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
}

struct Canvas {
    std::vector<stRegion> regions;
};

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double msPerSecond = argc > 2 ? std::atof(argv[2]) : 150.0;
    // gtk_init_check reports a missing display instead of ending the process. Exit code 2 means
    // the bench could not be set up; 1 is kept for a missed target.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "zones_bench: no display (run it under tests/run-with-xvfb)\n");
        return 2;
    }
    // A writable array, because g_mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/zones-bench-XXXXXX";
    const std::string folder = g_mkdtemp(pattern);

    // A popup window bypasses the window manager, so no frame or placement policy alters its size
    // and position.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
    GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(window), layout);
    // Showing the window also realizes it; before that gtk_widget_get_frame_clock would return
    // null.
    gtk_widget_show_all(window);

    auto& loop = platform::MessageLoop::current();
    BenchHost host(GTK_LAYOUT(layout), loop.threadId(), msPerSecond / 1000.0);
    PictureShow::setTransitionMs(static_cast<int>(PictureShow::kTransitionMs * msPerSecond / 1000.0));

    // A full-HD canvas: background and four picture regions of screen-sized copies, as the reader
    // leaves them: JPEGs, a PNG with alpha, a cross-fade; the first region is the trigger.
    Canvas canvas;
    // Four tiles of 960 x 540, given as x, y, width, height, which together cover the 1920 x 1080
    // window.
    const ZoneRect rects[4] = {{0, 0, 960, 540}, {960, 0, 960, 540}, {0, 540, 960, 540}, {960, 540, 960, 540}};
    for (int r = 0; r < 4; ++r) {
        stRegion region;
        region.type = ZONE_PHOTO;
        region.BkColor = 0xFF202020;
        region.repeat = r == 0 ? 0 : 1;
        const int count = 3;
        region.ptrContent = ContentList::make(ContentKind::Media, count);
        auto records = region.ptrContent.records<stContent>();
        for (int i = 0; i < count; ++i) {
            const bool png = r == 2;
            const std::string path =
                folder + "/p" + std::to_string(r) + "_" + std::to_string(i) + (png ? ".png+uqd1.png" : ".jpg+oqd1.jpg");
            // The seed r * 3 + i runs from 0 to 11, so no two of the twelve pictures share one.
            // The type argument decides the file format; gdk_pixbuf_save does not look at the
            // suffix.
            if (!writePicture(path, 960, 540, r * 3 + i, png ? "png" : "jpeg", png))
                return 2;
            records[i].path = path;
            // The pictures of a region follow each other without a hole: starts 0, 1 and 2, each
            // with duration 1.
            records[i].startTime = i;
            records[i].duration = 1;
            records[i].aspect = 2;
            records[i].trEffect = r == 3 ? 1 : 0;
        }
        region.nContent = count;
        canvas.regions.push_back(std::move(region));
    }

    auto background = std::make_unique<CZoneMngr>(host);
    background->Create({0, 0, 1920, 1080});
    background->SetBkColor(0xFF000000);
    std::vector<std::unique_ptr<CXShowMngr>> zones;
    for (int r = 0; r < 4; ++r) {
        zones.push_back(std::make_unique<CXShowMngr>(host));
        // Pointers into canvas.regions are handed out only now that the vector is complete; adding
        // a region later could move its elements and leave the pointers dangling.
        if (!zones.back()->Create(rects[r]) || !zones.back()->Init(&canvas.regions[r]))
            return 2;
    }
    // Zone 0 must be the trigger before the first playAll: its message drives the repeats, and its
    // picture show is the one watched for the first new frame.
    zones[0]->SetTrig();

    auto playAll = [&] {
        background->MoveToZone();
        for (auto& zone : zones)
            zone->Play();
    };
    auto stopAll = [&] {
        background->Stop();
        for (auto& zone : zones)
            zone->Stop();
    };

    int passes = 0;
    long rssWarm = 0;
    std::string rssTrend;  // every 100 passes, kB
    std::vector<double> gapsMs;
    std::vector<int> gapFrames;
    std::vector<double> repeatCostMs;
    std::vector<double> frameGapsMs;
    // Zero means that no gap is being measured; the thread handler sets it and the frame watch
    // clears it.
    int64_t waitingSince = 0;  // the end of the pass whose next first frame is awaited
    // The trigger show's frame count when the repeat began; a higher count tells that the next
    // pass has drawn.
    uint64_t framesAtRepeat = 0;
    // Borrowed from zone 0, so it must not be used after zones.clear().
    const PictureShow* triggerShow = zones[0]->show();
    GMainLoop* mainLoop = g_main_loop_new(nullptr, FALSE);

    // The first frame the trigger's picture show draws after a repeat ends the gap.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    // A signal handler gets a single user pointer, so this bundles the addresses of main's
    // counters and lists. They are locals of main and outlive the main loop.
    struct FrameWatch {
        const PictureShow* show;
        int64_t* waitingSince;
        uint64_t* framesAtRepeat;
        std::vector<double>* gaps;
        std::vector<double>* frames;
        std::vector<int>* gapFrames;
        int64_t last = 0;
        int framesSinceEnd = 0;
    } watch{triggerShow, &waitingSince, &framesAtRepeat, &gapsMs, &frameGapsMs, &gapFrames};
    // The plus sign turns the lambda into a plain function pointer, which is why it captures
    // nothing and gets its state through w. The signal comes after the paint phase, so drawing
    // done in this frame is already counted.
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, FrameWatch* w) {
                         const int64_t now = g_get_monotonic_time();
                         // The first frame has no predecessor, hence no interval to record.
                         if (w->last)
                             w->frames->push_back((now - w->last) / 1000.0);
                         w->last = now;
                         if (!*w->waitingSince)
                             return;
                         ++w->framesSinceEnd;
                         // If the count was 40 at the repeat, a frame that still finds 40 only
                         // raises framesSinceEnd; the next one, finding 41, closes the gap with 2
                         // frames.
                         if (w->show->framesDrawn() > *w->framesAtRepeat) {
                             // The show's own draw time ends the gap, not the time of this
                             // callback. Microseconds become milliseconds: 12,500 gives 12.5.
                             w->gaps->push_back((w->show->lastFrameTime() - *w->waitingSince) / 1000.0);
                             w->gapFrames->push_back(w->framesSinceEnd);
                             w->framesSinceEnd = 0;
                             *w->waitingSince = 0;
                         }
                     }),
                     &watch);

    loop.setThreadHandler([&](const platform::Message& message) {
        if (message.msg != WM_CNVSLOOP)
            return;
        ++passes;
        // Memory growth is counted from the tenth pass, so what the first passes allocate once
        // does not weigh in.
        if (passes == 10)
            rssWarm = bench::residentKb();
        if (passes % 100 == 0)
            rssTrend += " " + std::to_string(bench::residentKb());
        // The last pass is counted but not repeated: 1000 passes give 999 repeats.
        if (passes >= repeats) {
            g_main_loop_quit(mainLoop);
            return;
        }
        // The canvas repeat: StopAll, then PlayAll.
        framesAtRepeat = triggerShow->framesDrawn();
        // The wait starts at the noted pass end, not at the arrival of the message. It is set,
        // like the frame count, before playAll, so that a frame drawn from there on is recognised
        // as new.
        waitingSince = host.passEnded;
        const int64_t before = g_get_monotonic_time();
        stopAll();
        playAll();
        // Covers only the work done inside the two calls; painting follows later from the frame
        // clock.
        repeatCostMs.push_back((g_get_monotonic_time() - before) / 1000.0);
    });

    const long rssStart = bench::residentKb();
    playAll();
    g_main_loop_run(mainLoop);
    // Read while the zones still exist, so that memory freed by the teardown cannot hide growth.
    const long rssEnd = bench::residentKb();

    // The teardown runs inwards out: zones are stopped, closed and destroyed while their host and
    // the window still exist, then the background, then the window.
    for (auto& zone : zones) {
        zone->Stop();
        zone->Close();
    }
    zones.clear();
    background.reset();
    gtk_widget_destroy(window);
    std::filesystem::remove_all(folder);

    std::vector<double> sorted = gapsMs;
    std::sort(sorted.begin(), sorted.end());
    const double mean = sorted.empty() ? 0 : std::accumulate(sorted.begin(), sorted.end(), 0.0) / sorted.size();
    // Picks the element at q * size, rounded down and held to the last index: of 999 gaps, 0.99
    // gives index 989 and 0.5 gives 499.
    auto at = [&](double q) { return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(q * sorted.size()))]; };
    const double frameMs = 1000.0 / 60.0;
    // Takes the list by value, so sorting leaves the caller's order alone.
    auto summary = [](std::vector<double> v, const char* what) {
        if (v.empty())
            return;
        std::sort(v.begin(), v.end());
        std::printf("%s (ms): mean %.2f, p50 %.2f, p99 %.2f, max %.2f\n", what,
                    std::accumulate(v.begin(), v.end(), 0.0) / v.size(), v[v.size() / 2], v[v.size() * 99 / 100], v.back());
    };
    std::printf("pictures decoded ahead: %u, decoded when shown: %u\n", PictureLoader::takenAhead(),
                PictureLoader::takenOnDemand());
    summary(repeatCostMs, "StopAll + PlayAll on the main thread");
    summary(frameGapsMs, "time between frames");
    const long growthKb = rssEnd - rssWarm;
    std::printf("canvas repeats: %d (4 picture zones of 3 pictures, 1 s = %.0f ms)\n", passes, msPerSecond);
    std::printf("repeat gap, pass end to first frame of the next pass (ms): mean %.2f, p50 %.2f, p99 %.2f, max %.2f "
                "(one frame at 60 Hz = %.2f ms; %zu measured)\n",
                mean, at(0.5), at(0.99), sorted.empty() ? 0 : sorted.back(), frameMs, sorted.size());
    std::printf("resident memory: start %ld kB, after 10 passes %ld kB, end %ld kB, growth over the repeats %ld kB "
                "(target < 5120 kB)\n",
                rssStart, rssWarm, rssEnd, growthKb);
    const int worstFrames = gapFrames.empty() ? 0 : *std::max_element(gapFrames.begin(), gapFrames.end());
    // A count of 1 means that the first frame painted after the pass end already showed the next
    // pass.
    const long nextFrame = std::count(gapFrames.begin(), gapFrames.end(), 1);
    std::printf("frames painted from the pass end to the first frame of the next pass: 1 in %ld of %zu repeats, "
                "worst %d (target: the next frame, 1)\n",
                nextFrame, gapFrames.size(), worstFrames);
    // One late repeat is enough to miss the target, and so is a run that measured no gap at all.
    const bool gapOk = !gapFrames.empty() && worstFrames <= 1;
    std::printf("resident memory every 100 passes (kB):%s\n", rssTrend.c_str());
    const bool memoryOk = growthKb < 5120;
    std::printf("gap target %s, memory target %s\n", gapOk ? "met" : "MISSED", memoryOk ? "met" : "MISSED");
    return gapOk && memoryOk ? 0 : 1;
}
