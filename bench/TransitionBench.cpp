// Frame pacing of picture transitions on a real display (run it under tests/run-with-xvfb): a
// picture zone of 1920x1080 and one of a quarter of that bring on pictures with each effect
// (cross-fade and the four wipes), and every interval between two frames drawn while a transition
// runs is kept. Reported per case: p50, p99 and the longest interval, and the late frames per
// 1,000 (an interval above 1.5 refreshes), the CPU time per frame of the player and of the X
// server (less at the mercy of the machine's load than the intervals), and the machine's load. `load` threads spin beside
// the player to make the machine busy.
//
//   transition_bench [transitions-per-case=12] [load-threads=0]

#include "PictureLoader.h"
#include "PictureShow.h"
#include "ProcessStats.h"
#include "ZoneStage.h"

#include "platform/MessageLoop.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A busy picture (gradients and a grid of discs) so that nothing about it is cheap to draw.
PictureLoader::Surface makePicture(int width, int height, double hue)
{
    PictureLoader::Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_t* cr = cairo_create(surface.get());
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(gradient, 0, hue, 0.2, 1 - hue);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 1 - hue, 0.8, hue);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    for (int y = 0; y < height; y += 60)
        for (int x = 0; x < width; x += 60) {
            cairo_set_source_rgba(cr, std::fmod(x * 0.001 + hue, 1.0), std::fmod(y * 0.002, 1.0), 0.5, 0.7);
            cairo_arc(cr, x + 30, y + 30, 24, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    cairo_destroy(cr);
    return surface;
}

// The intervals between the frames of one show drawn while its transitions ran, in µs.
class FrameRecorder {
public:
    FrameRecorder(GtkWidget* widget, const PictureShow& show) : m_show(show)
    {
        m_clock = gtk_widget_get_frame_clock(widget);
        m_handler = g_signal_connect(m_clock, "after-paint", G_CALLBACK(&FrameRecorder::afterPaint), this);
    }
    ~FrameRecorder() { g_signal_handler_disconnect(m_clock, m_handler); }

    // A new transition: its first frame has no interval before it.
    void beginTransition() { m_last = -1; }
    const std::vector<int64_t>& intervals() const { return m_intervals; }
    int64_t refreshUs() const
    {
        gint64 refresh = 0, presentation = 0;
        gdk_frame_clock_get_refresh_info(m_clock, g_get_monotonic_time(), &refresh, &presentation);
        return refresh > 0 ? refresh : 16667;
    }

private:
    static void afterPaint(GdkFrameClock*, FrameRecorder* self)
    {
        // Only frames in which the show drew while a transition ran (the last one included).
        const uint64_t frames = self->m_show.framesDrawn();
        if (frames == self->m_seenFrames)
            return;
        self->m_seenFrames = frames;
        if (!self->m_inTransition)
            return;
        const int64_t now = g_get_monotonic_time();
        if (self->m_last >= 0)
            self->m_intervals.push_back(now - self->m_last);
        self->m_last = now;
    }

public:
    bool m_inTransition = false;

private:
    const PictureShow& m_show;
    GdkFrameClock* m_clock = nullptr;
    gulong m_handler = 0;
    uint64_t m_seenFrames = 0;
    int64_t m_last = -1;
    std::vector<int64_t> m_intervals;
};

// The X server this program draws on: a sibling under tests/run-with-xvfb; 0 when not found.
pid_t displayServer()
{
    for (pid_t pid : bench::descendants(getppid()))
        if (bench::processName(pid) == "Xvfb" || bench::processName(pid) == "Xorg")
            return pid;
    return 0;
}

// CPU seconds of this program and of its display server.
struct Cpu {
    double player = 0, server = 0;
    static Cpu now(pid_t server) { return {bench::cpuSeconds(getpid()), server ? bench::cpuSeconds(server) : 0}; }
};

void report(const char* effect, int width, int height, std::vector<int64_t> intervals, int64_t refresh, Cpu cpu)
{
    if (intervals.size() < 2) {
        std::printf("%-10s %4dx%-4d too few frames (%zu)\n", effect, width, height, intervals.size());
        return;
    }
    std::sort(intervals.begin(), intervals.end());
    size_t late = 0;
    for (int64_t interval : intervals)
        late += interval > refresh * 3 / 2;
    auto ms = [](int64_t us) { return us / 1000.0; };
    const double frames = static_cast<double>(intervals.size() + 1);
    std::printf("%-11s %4dx%-4d frames %5.0f  p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  late %6.2f per 1000  "
                "CPU per frame: player %5.2f ms, X server %5.2f ms\n",
                effect, width, height, frames, ms(intervals[intervals.size() / 2]),
                ms(intervals[intervals.size() * 99 / 100]), ms(intervals.back()), 1000.0 * late / intervals.size(),
                1000.0 * cpu.player / frames, 1000.0 * cpu.server / frames);
}

}  // namespace

int main(int argc, char** argv)
{
    const int transitions = argc > 1 ? std::max(2, std::atoi(argv[1])) : 12;
    const int loadThreads = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    platform::MessageLoop::current();

    std::atomic<bool> spinning{true};
    std::vector<std::thread> load;
    for (int i = 0; i < loadThreads; ++i)
        load.emplace_back([&] {
            volatile uint64_t n = 0;
            while (spinning.load(std::memory_order_relaxed))
                n = n + 1;
        });

    std::printf("transitions of %d ms, %d per case, %d load threads, load at start %s\n", PictureShow::kTransitionMs,
                transitions, loadThreads, bench::loadAverage().c_str());
    const struct {
        int effect;
        const char* name;
    } effects[] = {{1, "cross-fade"}, {2, "wipe left"}, {3, "wipe right"}, {4, "wipe top"}, {5, "wipe bottom"}};
    const pid_t server = displayServer();
    const ZoneRect sizes[] = {{0, 0, 1920, 1080}, {480, 270, 960, 540}};
    for (const ZoneRect& rect : sizes) {
        const PictureLoader::Surface pictures[2] = {makePicture(rect.width, rect.height, 0.1),
                                                    makePicture(rect.width, rect.height, 0.9)};
        for (const auto& effect : effects) {
            bench::ZoneStage stage;
            PictureShow show(*stage.host);
            show.setBackColor(0x000000);
            show.create(rect);
            show.window().show();
            FrameRecorder recorder(stage.window, show);
            Cpu spent;
            int64_t refresh = recorder.refreshUs();
            for (int i = 0; i <= transitions; ++i) {
                // A picture of its own each time, as the loader hands over a decoded one.
                PictureLoader::Surface picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, rect.width, rect.height));
                cairo_t* cr = cairo_create(picture.get());
                cairo_set_source_surface(cr, pictures[i % 2].get(), 0, 0);
                cairo_paint(cr);
                cairo_destroy(cr);
                show.setEffect(i == 0 ? 0 : static_cast<uint8_t>(effect.effect));
                show.load(std::move(picture));
                recorder.beginTransition();
                recorder.m_inTransition = i > 0;
                const Cpu before = Cpu::now(server);
                show.start();
                bench::ZoneStage::runWhile([&] { return show.isBusy(); }, 5);
                bench::ZoneStage::run(0.05);  // the transition's last frame
                recorder.m_inTransition = false;
                if (i > 0) {
                    const Cpu after = Cpu::now(server);
                    spent.player += after.player - before.player;
                    spent.server += after.server - before.server;
                }
                bench::ZoneStage::run(0.2);  // the picture stands, as between two pictures of a list
                refresh = recorder.refreshUs();
            }
            report(effect.name, rect.width, rect.height, recorder.intervals(), refresh, spent);
        }
    }
    std::printf("load at end %s\n", bench::loadAverage().c_str());
    spinning = false;
    for (std::thread& t : load)
        t.join();
    return 0;
}
