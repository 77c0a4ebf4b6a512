// The Flash zone's cost on a real display (run it under tests/run-with-xvfb): one 960 x 540 zone
// plays each movie; once its first frame is shown and a settling second has passed, the CPU used
// by this process and every process below it (the engine's web processes) over `seconds` is
// given in percent of one core, with the resident memory of the whole tree and the machine's load.
// The movies: empty stages at 12, 24 and 60 frames per second, a drawing movie at 24 (a square
// that moves every frame), and the SWF files named on the command line.
// Then a pixel timeline of a Flash canvas's first 8 s: the zone's centre sampled from Play on,
// with the count of white samples (there should be none): the canvas's background is dark grey,
// the region dark blue.
//
//   flash_bench [seconds=5] [file.swf ...]

#include "CFlashMngr.h"
#include "CZoneMngr.h"
#include "DocumentRecords.h"
#include "FlashEngine.h"
#include "GtkZoneHost.h"
#include "ProcessStats.h"
#include "RuffleControl.h"
#include "SwfWriter.h"

#include "platform/MessageLoop.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 960, kHeight = 540;

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!condition()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        g_timeout_add(5, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

void pass(int ms)
{
    waitFor([] { return false; }, ms);
}

struct Rgb {
    int r = -1, g = -1, b = -1;
};

Rgb pixel(int x, int y)
{
    gdk_display_sync(gdk_display_get_default());
    Rgb c;
    if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1)) {
        const guchar* p = gdk_pixbuf_get_pixels(shot);
        c = {p[0], p[1], p[2]};
        g_object_unref(shot);
    }
    return c;
}

double treeCpuSeconds()
{
    double total = bench::cpuSeconds(getpid());
    for (pid_t pid : bench::descendants())
        total += std::max(bench::cpuSeconds(pid), 0.0);
    return total;
}

std::string writeMovie(const std::string& folder, const std::string& name, const swf::Movie& movie)
{
    const std::string path = folder + "/" + name;
    return swf::write(path, movie) ? path : std::string();
}

swf::Movie emptyStage(int fps)
{
    // A second of frames with nothing on them, looping.
    swf::Movie movie{550, 400, 0x000000, fps, {}};
    movie.frames.assign(static_cast<size_t>(fps), std::vector<swf::Rect>{});
    return movie;
}

swf::Movie drawing(int fps)
{
    swf::Movie movie{550, 400, 0x000000, fps, {}};
    for (int i = 0; i < fps; ++i)
        movie.frames.push_back({{i * 450 / fps, 150, 100, 100, 0x00FF00}, {0, 0, 550, 20, i % 2 ? 0xFF0000u : 0x0000FFu}});
    return movie;
}

class Bench {
public:
    explicit Bench(GtkWidget* layout)
    {
        auto& loop = platform::MessageLoop::current();
        loop.setThreadHandler([](const platform::Message&) {});
        m_host = std::make_unique<GtkZoneHost>(GTK_LAYOUT(layout), 0, 0, loop.threadId());
        // The canvas's background below the zone, as a player lays it.
        m_background = std::make_unique<CZoneMngr>(*m_host);
        m_background->Create({0, 0, kWidth, kHeight});
        m_background->SetBkColor(0xFF404040);
        m_background->MoveToZone();
    }

    // Plays the movie in a new zone; false when its first frame never came.
    bool start(const std::string& path, const std::function<void(int)>& whileStarting = {})
    {
        m_region = std::make_unique<stRegion>();
        m_region->type = ZONE_FLASH;
        m_region->Width = kWidth;
        m_region->Height = kHeight;
        m_region->BkColor = 0xFF202060;
        m_region->ptrContent = ContentList::make(ContentKind::Media, 1);
        auto records = m_region->ptrContent.records<stContent>();
        records[0].path = path;
        records[0].duration = 3600;
        records[0].aspect = 1;
        m_region->nContent = 1;
        m_zone = std::make_unique<CFlashMngr>(*m_host);
        if (!m_zone->Create({0, 0, kWidth, kHeight}, 0) || !m_zone->Init(m_region.get()))
            return false;
        bool shown = false;
        if (auto* ruffle = dynamic_cast<RuffleControl*>(m_zone->control()))
            ruffle->onMovieShown([&shown] { shown = true; });
        if (!m_zone->Play())
            return false;
        if (whileStarting)
            whileStarting(8000);
        return waitFor([&] { return shown; }, 120000);
    }

    void stop()
    {
        m_zone.reset();
        m_region.reset();
        pass(500);
    }

private:
    std::unique_ptr<GtkZoneHost> m_host;
    std::unique_ptr<CZoneMngr> m_background;
    std::unique_ptr<stRegion> m_region;
    std::unique_ptr<CFlashMngr> m_zone;
};

}  // namespace

int main(int argc, char** argv)
{
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "flash_bench: no display\n");
        return 1;
    }
    if (FlashEngine::folder().empty()) {
        std::fprintf(stderr, "flash_bench: the Flash engine is not installed (scripts/deps)\n");
        return 1;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folderTemplate[] = "/tmp/flash-bench-XXXXXX";
    const std::string folder = g_mkdtemp(folderTemplate);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(window), layout);
    gtk_widget_show_all(window);
    Bench bench(layout);

    // The pixel timeline first, while no engine has run in this process yet (a canvas's start).
    {
        const std::string path = writeMovie(folder, "timeline.swf", drawing(24));
        int samples = 0, white = 0;
        std::string timeline;
        Rgb last;
        const gint64 started = g_get_monotonic_time();
        bench.start(path, [&](int ms) {
            waitFor([&] {
                const Rgb c = pixel(kWidth / 2, kHeight - 40);
                ++samples;
                if (c.r > 230 && c.g > 230 && c.b > 230)
                    ++white;
                if (c.r != last.r || c.g != last.g || c.b != last.b) {
                    char step[64];
                    std::snprintf(step, sizeof step, " %lldms:(%d,%d,%d)",
                                  static_cast<long long>((g_get_monotonic_time() - started) / 1000), c.r, c.g, c.b);
                    timeline += step;
                    last = c;
                }
                return false;
            }, ms);
        });
        std::printf("first 8 s of a Flash canvas: %d samples, %d white; colours:%s\n", samples, white, timeline.c_str());
        bench.stop();
    }

    struct Case {
        std::string name, path;
    };
    std::vector<Case> cases = {
        {"empty stage 12 fps", writeMovie(folder, "empty12.swf", emptyStage(12))},
        {"empty stage 24 fps", writeMovie(folder, "empty24.swf", emptyStage(24))},
        {"empty stage 60 fps", writeMovie(folder, "empty60.swf", emptyStage(60))},
        {"drawing 24 fps", writeMovie(folder, "drawing24.swf", drawing(24))},
    };
    for (int i = 2; i < argc; ++i)
        cases.push_back({argv[i], argv[i]});
    std::printf("zone %dx%d, %d s each, load %s\n", kWidth, kHeight, seconds, bench::loadAverage().c_str());
    for (const Case& c : cases) {
        if (!bench.start(c.path)) {
            std::printf("%-28s not shown\n", c.name.c_str());
            bench.stop();
            continue;
        }
        pass(1000);
        const double before = treeCpuSeconds();
        const gint64 from = g_get_monotonic_time();
        pass(seconds * 1000);
        const double cpu = treeCpuSeconds() - before;
        const double wall = (g_get_monotonic_time() - from) / 1e6;
        const bench::ResidentTree memory = bench::residentTree();
        std::printf("%-28s cpu %6.1f %% of a core   memory %6ld MB (player %ld MB, below %ld MB)\n", c.name.c_str(),
                    100.0 * cpu / wall, memory.total() / 1024, memory.self / 1024, memory.below / 1024);
        bench.stop();
    }
    std::printf("load after %s\n", bench::loadAverage().c_str());
    gtk_widget_destroy(window);
    std::filesystem::remove_all(folder);
    return 0;
}
