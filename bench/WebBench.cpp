// Web zones on a real display (run it under tests/run-with-xvfb), with a local page:
//  1. first paint: from the web zone's Play to the first frame on screen that shows the page
//     (a new zone each time, as a canvas change makes one), median and 90th percentile, and
//     apart the run's first web zone, which starts the first web process;
//  2. memory: resident memory of this process and of every process below it (the web, network
//     and sandbox processes) before and after
//     a. a canvas that repeats its web zone (StopAll, then PlayAll): the page on screen stays;
//     b. the same, with a zone whose page changes every pass, so each pass loads a page;
//     c. the zone closed and made again each pass, as a canvas change does.
//
//   web_bench [paints=30] [repeats=1000] [remakes=1000]

#include "CIEMngr.h"
#include "CZoneMngr.h"
#include "DocumentRecords.h"
#include "GtkZoneHost.h"
#include "ProcessStats.h"
#include "ZoneStage.h"

#include "platform/MessageLoop.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!condition()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        g_timeout_add(2, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

bool green(int x, int y)
{
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!shot)
        return false;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const bool is = p[0] < 40 && p[1] > 215 && p[2] < 40;
    g_object_unref(shot);
    return is;
}

void report(const char* what, const bench::ResidentTree& before, const bench::ResidentTree& after)
{
    std::printf("%s: resident memory (player and its web processes) %ld -> %ld KB, growth %+ld KB "
                "(player %+ld KB, web processes %+ld KB)\n",
                what, before.total(), after.total(), after.total() - before.total(), after.self - before.self,
                after.below - before.below);
}

struct Bench {
    bench::ZoneStage stage;
    stRegion region;

    explicit Bench(const std::string& page)
    {
        region.type = ZONE_WEB;
        region.Width = 960;
        region.Height = 540;
        region.repeat = 1;
        region.ptrContent = ContentList::make(ContentKind::Media, 1);
        auto& content = region.ptrContent.records<stContent>()[0];
        content.duration = 3600;
        content.path = page;
        region.nContent = 1;
    }

    std::unique_ptr<CIEMngr> make()
    {
        auto zone = std::make_unique<CIEMngr>(*stage.host);
        zone->Create({100, 100, 960, 540});
        zone->Init(&region);
        return zone;
    }

    void close(std::unique_ptr<CIEMngr>& zone)
    {
        zone->Stop();
        zone->Close();
        waitFor([&] { return zone->IsClosed(); }, 10000);
        zone.reset();
        waitFor([] { return !green(500, 400); }, 5000);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int paints = argc > 1 ? std::atoi(argv[1]) : 30;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int remakes = argc > 3 ? std::atoi(argv[3]) : 1000;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    mallopt(M_ARENA_MAX, 2);  // as the player runs
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under tests/run-with-xvfb\n");
        return 2;
    }
    char folderName[] = "/tmp/web-bench-XXXXXX";
    const std::string folder = g_mkdtemp(folderName);
    const std::string page = folder + "/page.html";
    const std::string other = folder + "/other.html";
    std::ofstream(page) << "<!doctype html><html><body style=\"margin:0;background:#00ff00\"><h1>Web bench</h1></body></html>";
    std::ofstream(other) << "<!doctype html><html><body style=\"margin:0;background:#0000ff\"><h1>Other page</h1></body></html>";
    Bench bench(page);
    std::printf("machine: %ld cores, load average %s\n", sysconf(_SC_NPROCESSORS_ONLN), bench::loadAverage().c_str());

    // The first zone of the run: no web process is running yet.
    {
        auto zone = bench.make();
        const gint64 start = g_get_monotonic_time();
        zone->Play();
        if (!waitFor([] { return green(500, 400); }, 30000)) {
            std::fprintf(stderr, "first page not shown\n");
            return 1;
        }
        std::printf("web first paint of the run's first web zone (its web process starts with it): %.0f ms\n",
                    (g_get_monotonic_time() - start) / 1000.0);
        bench.close(zone);
    }

    // Then a new zone each time, as a canvas change makes one; each shows its page for 2 s, less
    // than any canvas is on screen. The moments of the browser's own load steps tell where the
    // time goes.
    struct Steps {
        gint64 committed = 0, finished = 0;
    };
    std::vector<double> ms, committed, finished;
    for (int i = 0; i < paints; ++i) {
        auto zone = bench.make();
        Steps steps;
        g_signal_connect(zone->browser()->widget(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             auto* at = static_cast<Steps*>(data);
                             if (event == WEBKIT_LOAD_COMMITTED)
                                 at->committed = g_get_monotonic_time();
                             else if (event == WEBKIT_LOAD_FINISHED)
                                 at->finished = g_get_monotonic_time();
                         }),
                         &steps);
        const gint64 start = g_get_monotonic_time();
        zone->Play();
        if (!waitFor([] { return green(500, 400); }, 30000)) {
            std::fprintf(stderr, "page %d not shown\n", i);
            return 1;
        }
        ms.push_back((g_get_monotonic_time() - start) / 1000.0);
        committed.push_back((steps.committed - start) / 1000.0);
        finished.push_back((steps.finished - start) / 1000.0);
        g_signal_handlers_disconnect_by_data(zone->browser()->widget(), &steps);
        waitFor([] { return false; }, 2000);
        bench.close(zone);
    }
    for (auto* list : {&ms, &committed, &finished})
        std::sort(list->begin(), list->end());
    std::printf("web first paint (Play to page on screen), %d zones: median %.0f ms, p90 %.0f ms, max %.0f ms "
                "(median load committed at %.0f ms, finished at %.0f ms)\n",
                paints, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), committed[committed.size() / 2],
                finished[finished.size() / 2]);

    // A canvas that repeats: the zone is stopped and played again, as StopAll and PlayAll do.
    // Measured from once the page shows and the spare view's process has started.
    auto zone = bench.make();
    zone->Play();
    waitFor([] { return green(500, 400); }, 30000);
    waitFor([] { return false; }, 5000);
    const bench::ResidentTree before = bench::residentTree();
    for (int i = 0; i < repeats; ++i) {
        zone->Stop();
        zone->Play();
        waitFor([] { return false; }, 2);
    }
    waitFor([] { return false; }, 2000);
    report(("canvas repeated " + std::to_string(repeats) + " times (the page stays)").c_str(), before, bench::residentTree());

    // Each pass loads a page: the zone's page alternates, and the pass waits until it shows.
    const bench::ResidentTree beforeLoads = bench::residentTree();
    auto& content = bench.region.ptrContent.records<stContent>()[0];
    for (int i = 0; i < repeats; ++i) {
        const bool wantGreen = i % 2 == 1;
        content.path = wantGreen ? page : other;
        zone->Stop();
        zone->Play();
        if (!waitFor([&] { return green(500, 400) == wantGreen; }, 30000)) {
            std::fprintf(stderr, "pass %d: page not shown\n", i);
            return 1;
        }
    }
    content.path = page;
    waitFor([] { return false; }, 2000);
    report(("canvas repeated " + std::to_string(repeats) + " times, a page loaded each pass").c_str(), beforeLoads,
           bench::residentTree());
    bench.close(zone);

    // The zone closed and made again for every pass (a canvas change each time), with the memory
    // at each quarter, so that a trend shows apart from the noise of processes coming and going.
    waitFor([] { return false; }, 3000);
    const bench::ResidentTree beforeRemakes = bench::residentTree();
    for (int i = 1; i <= remakes; ++i) {
        auto again = bench.make();
        again->Play();
        waitFor([] { return green(500, 400); }, 30000);
        bench.close(again);
        if (i % std::max(remakes / 4, 1) == 0 && i < remakes) {
            waitFor([] { return false; }, 3000);
            report(("  after " + std::to_string(i) + " zones").c_str(), beforeRemakes, bench::residentTree());
        }
    }
    waitFor([] { return false; }, 3000);
    report(("web zone made and closed " + std::to_string(remakes) + " times").c_str(), beforeRemakes, bench::residentTree());
    std::printf("load average now %s\n", bench::loadAverage().c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
