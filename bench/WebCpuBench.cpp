// What web pages cost while they play, on a real display (run it under tests/run-with-xvfb), in a
// full-HD web zone:
//  1. CPU (cores used: CPU seconds of the player and every process below it per wall second) of
//     a page with a CSS animation, and of a local page with a looping 1080p video (H.264);
//  2. resident memory of the web processes, once a minute, while a presentation page (slides that
//     change every 2 s, with transitions and a chart drawn on a canvas) plays.
//
//   web_cpu_bench [seconds=20] [minutes=30]

#include "CIEMngr.h"
#include "DocumentRecords.h"
#include "GtkZoneHost.h"
#include "ProcessStats.h"
#include "ZoneStage.h"

#include "platform/MessageLoop.h"

#include <gtk/gtk.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Each turn adds a one-shot 5 ms timer because the blocking iteration would otherwise sleep until
// some other source fires, and a still page could hold it far past the end. The zones live on this
// main loop, so waiting here, unlike a plain sleep, keeps them running. The wait can overrun by
// the length of the last dispatch.
void pass(int ms)
{
    const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (g_get_monotonic_time() < end) {
        g_timeout_add(5, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
    }
}

// Sums the processes alive at the moment of the call, so the difference of two calls means most
// while the same processes run throughout.
double treeCpuSeconds()
{
    double total = bench::cpuSeconds(getpid());
    // A negative reading counts as zero, so it can't lower the total.
    for (pid_t pid : bench::descendants())
        total += std::max(bench::cpuSeconds(pid), 0.0);
    return total;
}

// One web zone playing a page for as long as the object lives. The zone is built on the stage's
// host and is handed a pointer to the region, so both are declared before it and are destroyed
// after it.
struct Zone {
    bench::ZoneStage stage;
    stRegion region;
    std::unique_ptr<CIEMngr> zone;

    explicit Zone(const std::string& page)
    {
        region.type = ZONE_WEB;
        region.Width = 1920;
        region.Height = 1080;
        region.repeat = 1;
        region.ptrContent = ContentList::make(ContentKind::Media, 1);
        auto& content = region.ptrContent.records<stContent>()[0];
        content.duration = 7200;
        content.path = page;
        region.nContent = 1;
        zone = std::make_unique<CIEMngr>(*stage.host);
        zone->Create({0, 0, 1920, 1080});
        zone->Init(&region);
        zone->Play();
    }
    // Closing finishes while the main loop runs, so the loop is turned in 10 ms steps until the
    // zone reports closed, for 10 s at most. The zone goes before the last 2 s, which let leftover
    // work settle while the stage still exists and before a next measurement starts.
    ~Zone()
    {
        zone->Stop();
        zone->Close();
        const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (!zone->IsClosed() && g_get_monotonic_time() < end)
            pass(10);
        zone.reset();
        pass(2000);
    }
};

void measureCpu(const char* what, const std::string& page, int seconds)
{
    Zone zone(page);
    pass(5000);  // loaded and playing
    // Taken after the 5 s of loading, so that start-up cost stays out of the result. With 30 CPU
    // seconds spent over 20 s of wall time the line shows 1.50 cores; several processes together
    // can exceed 1.
    const double cpu = treeCpuSeconds();
    const gint64 start = g_get_monotonic_time();
    pass(seconds * 1000);
    // Measured rather than taken from the argument, since the wait may overrun.
    const double wall = (g_get_monotonic_time() - start) / 1e6;
    std::printf("%s: %.2f cores (player and its web processes, %d s)\n", what, (treeCpuSeconds() - cpu) / wall, seconds);
}

// The direct call shows the first slide at once, then the timer moves on every 2 s, so the 12
// slides come round every 24 s. The toggle leaves one slide on at a time. Ten bars, 80 px apart,
// fill the 800 px canvas.
const char* kPresentation = R"(<!doctype html><html><head><style>
body { margin: 0; background: #102030; color: white; font: 48px sans-serif; overflow: hidden }
.slide { position: absolute; inset: 0; padding: 80px; opacity: 0; transform: translateX(100px);
         transition: opacity 0.8s, transform 0.8s }
.slide.on { opacity: 1; transform: none }
</style></head><body><canvas id="chart" width="800" height="400" style="position:absolute;right:80px;bottom:80px"></canvas>
<script>
for (let i = 0; i < 12; ++i) {
  const slide = document.createElement('div');
  slide.className = 'slide';
  slide.innerHTML = '<h1>Slide ' + (i + 1) + '</h1><ul><li>Point one</li><li>Point two</li><li>Point three</li></ul>';
  document.body.appendChild(slide);
}
let at = 0;
const slides = document.querySelectorAll('.slide');
function next() {
  slides.forEach((s, i) => s.classList.toggle('on', i === at));
  const chart = document.getElementById('chart').getContext('2d');
  chart.clearRect(0, 0, 800, 400);
  for (let b = 0; b < 10; ++b) {
    chart.fillStyle = 'hsl(' + (b * 36 + at * 10) + ',70%,50%)';
    const h = 50 + Math.random() * 300;
    chart.fillRect(b * 80 + 10, 400 - h, 60, h);
  }
  at = (at + 1) % slides.length;
}
next();
setInterval(next, 2000);
</script></body></html>)";

}  // namespace

int main(int argc, char** argv)
{
    // Read before gtk_init_check, which takes the options it knows out of argv. Text that is no
    // number gives 0.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int minutes = argc > 2 ? std::atoi(argv[2]) : 30;
    // Line buffering makes each minute's figure appear at once, even when the output goes to a
    // file or pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    mallopt(M_ARENA_MAX, 2);  // as the player runs
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under tests/run-with-xvfb\n");
        return 2;
    }
    char folderName[] = "/tmp/web-cpu-bench-XXXXXX";
    const std::string folder = g_mkdtemp(folderName);
    std::printf("machine: %ld cores, load average %s\n", sysconf(_SC_NPROCESSORS_ONLN), bench::loadAverage().c_str());

    // The temporary stream closes at the end of the statement, so the page is complete on disk
    // before the zone loads it.
    std::ofstream(folder + "/animation.html")
        << "<!doctype html><html><head><style>@keyframes move { from { transform: translateX(0) rotate(0) } "
           "to { transform: translateX(1400px) rotate(360deg) } } body { margin: 0; background: #223344 } "
           "div { width: 400px; height: 400px; margin-top: 300px; background: linear-gradient(45deg, #f80, #08f); "
           "animation: move 4s linear infinite alternate }</style></head><body><div></div></body></html>";
    measureCpu("CSS animation", folder + "/animation.html", seconds);

    // A 1080p clip of 10 s (a moving test pattern, H.264), looping in a local page.
    const std::string clip = folder + "/clip.mp4";
    // 300 frames at 30 per second give the 10 s.
    const std::string command = "gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=300 ! "
                                "video/x-raw,width=1920,height=1080,framerate=30/1 ! videoconvert ! openh264enc "
                                "bitrate=8000000 ! h264parse ! mp4mux faststart=true ! filesink location=" + clip;
    gint status = -1;
    // The call returns false if the program can't be started, while a pipeline that starts and
    // then fails shows only in the status, so both are checked.
    if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) || status != 0) {
        std::fprintf(stderr, "no clip: %s\n", command.c_str());
        return 1;
    }
    // The relative clip name resolves because the page lies in the clip's folder.
    std::ofstream(folder + "/video.html")
        << "<!doctype html><html><body style=\"margin:0;background:black\"><video src=\"clip.mp4\" autoplay muted "
           "loop style=\"width:1920px;height:1080px\"></video></body></html>";
    measureCpu("1080p page video", folder + "/video.html", seconds);

    std::ofstream(folder + "/presentation.html") << kPresentation;
    {
        // The inner block ends the zone before the folder with its page is removed.
        Zone zone(folder + "/presentation.html");
        pass(5000);
        const long start = bench::residentTree().below;
        std::printf("presentation: web processes %ld KB at the start\n", start);
        for (int minute = 1; minute <= minutes; ++minute) {
            pass(60000);
            // Growth is counted from the start, not from the minute before: 400000 KB at first and
            // 412000 KB now prints +12000.
            const long now = bench::residentTree().below;
            std::printf("presentation: web processes %ld KB after %d min (%+ld KB)\n", now, minute, now - start);
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
