// Movie zones on a real display (run it under tests/run-with-xvfb), in one process:
//  1. repeat gap: a 1-s clip (29 green frames, then one red) repeating in its slot; the screen is
//     sampled about every millisecond from a second X connection, and each time the clip starts
//     again we note how long its last (red) frame stayed on screen, and whether a black frame or
//     the region colour showed in between;
//  2. four zones of 1080p clips on one 1920 x 1080 canvas: frames the sinks rendered and dropped;
//  3. 1,000 changes between two movie files (the zone's change: a new player opens behind the
//     last frame of the old one, which then goes): resident memory, threads and descriptors.
//
//   movie_bench [changes=1000] [seconds-of-four-zones=20]

#include "CDShowPlayer.h"
#include "CPlayer.h"
#include "CZoneMngr.h"
#include "DocumentRecords.h"
#include "GtkZoneHost.h"
#include "ProcessStats.h"
#include "VideoHost.h"

#include "platform/MessageLoop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <malloc.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the GLib main loop on the calling thread until the condition holds, and gives false on
// timeout. The condition is tested before the deadline, so one that already holds succeeds even
// with a timeout of 0. It is called again on each pass, about every 200 microseconds, so it should
// be cheap.
bool spin(const std::function<bool()>& until, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!until()) {
        if (Clock::now() > deadline)
            return false;
        // FALSE keeps the iteration from blocking when no event is pending; otherwise neither the
        // condition nor the deadline would be looked at until the next event.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The condition never holds, so this lasts the full time while zones and players go on working. A
// plain sleep would stop whatever they do on the main loop.
void runFor(int ms)
{
    spin([] { return false; }, ms);
}

// Writes raw RGB frames into gst-launch-1.0 and gets an H.264 MP4 back.
bool encodeFrames(const std::string& path, int width, int height, const std::vector<uint32_t>& colours)
{
    // fdsrc reads standard input, which popen connects to the pipe. The raw stream has no header,
    // so the size given here must match the bytes written below. Rows are written without padding;
    // that fits GStreamer's default RGB layout, which rounds rows up to 4 bytes, because the
    // widths used here give 320 x 3 = 960 and 640 x 3 = 1920.
    const std::string command = "gst-launch-1.0 -q fdsrc ! rawvideoparse format=rgb width=" + std::to_string(width) +
                                " height=" + std::to_string(height) +
                                " framerate=30/1 ! videoconvert ! openh264enc ! h264parse ! mp4mux faststart=true ! "
                                "filesink location=" + path;
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return false;
    std::vector<unsigned char> frame(static_cast<size_t>(width) * height * 3);
    // One frame for each colour at 30 frames per second: 30 entries make a clip of 1 s, 15 entries
    // one of half a second.
    for (uint32_t rgb : colours) {
        for (size_t i = 0; i < frame.size(); i += 3) {
            frame[i] = (rgb >> 16) & 0xFF;
            frame[i + 1] = (rgb >> 8) & 0xFF;
            frame[i + 2] = rgb & 0xFF;
        }
        fwrite(frame.data(), 1, frame.size(), pipe);
    }
    // Closing the pipe is the end of the stream, upon which the muxer completes the MP4. pclose
    // also waits for the process, so the file is ready to play once this returns true.
    return pclose(pipe) == 0;
}

// Counts the names that do not begin with a dot; a folder that cannot be opened counts as 0. For
// /proc/self/fd the result includes the descriptor opendir itself holds, which cancels out when
// two counts are compared.
int countEntries(const char* folder)
{
    int n = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

// Builds a region whose clips all share one duration and play time. The size is cut to 16 bits and
// the number of clips to 8, so at most 255 paths can be passed.
stRegion movieRegion(const std::vector<std::string>& paths, uint32_t duration, uint32_t playTime, int width,
                     int height)
{
    stRegion region;
    region.type = ZONE_MOVIE;
    region.Width = static_cast<uint16_t>(width);
    region.Height = static_cast<uint16_t>(height);
    region.repeat = 1;
    region.BkColor = 0xFF0000FF;  // blue around and behind the picture
    region.ptrContent = ContentList::make(ContentKind::Media, paths.size());
    auto records = region.ptrContent.records<stContent>();
    for (size_t i = 0; i < paths.size(); ++i) {
        records[i].duration = duration;
        records[i].playTime = playTime;
        records[i].path = paths[i];
        records[i].aspect = 2;
        records[i].mute = 1;
    }
    region.nContent = static_cast<uint8_t>(paths.size());
    return region;
}

// Samples one screen pixel from a connection of its own until stopped.
class PixelSampler {
public:
    struct Sample {
        Clock::time_point at;
        unsigned long rgb;
    };
    PixelSampler(int x, int y) : m_x(x), m_y(y)
    {
        // Started in the constructor's body, not in the initialiser list: the mutex and the sample
        // list are declared after the thread, and must exist before it uses them.
        m_thread = std::thread([this] {
            Display* display = XOpenDisplay(nullptr);
            if (!display)
                return;
            while (!m_stop) {
                // A read that gives no image is skipped, so samples are not evenly spaced; each
                // carries its own time for that reason.
                XImage* image = XGetImage(display, DefaultRootWindow(display), m_x, m_y, 1, 1, AllPlanes, ZPixmap);
                if (image) {
                    // On the usual 24-bit visual the low three bytes are red, green and blue from
                    // high to low, the order shadeOf expects.
                    const unsigned long rgb = XGetPixel(image, 0, 0) & 0xFFFFFF;
                    XDestroyImage(image);
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_samples.push_back({Clock::now(), rgb});
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            XCloseDisplay(display);
        });
    }
    // Must be called exactly once before the sampler is destroyed: destroying a std::thread that
    // was not joined ends the program, and a second join throws. After the join no other thread
    // touches the list, so it is read without the lock. Without a display connection the list is
    // empty.
    std::vector<Sample> stop()
    {
        m_stop = true;
        m_thread.join();
        return m_samples;
    }

private:
    int m_x, m_y;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Sample> m_samples;
};

enum Shade { kGreenish, kReddish, kBlack, kOther };
// The limits are wide because colour conversion and lossy encoding shift the clip's pure colours.
// The region's blue (0, 0, 255) matches none of the three tests and so falls under kOther, as does
// a mixture such as (128, 128, 0).
Shade shadeOf(unsigned long rgb)
{
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (g > 180 && r < 80 && b < 80)
        return kGreenish;
    if (r > 180 && g < 80 && b < 80)
        return kReddish;
    if (r < 30 && g < 30 && b < 30)
        return kBlack;
    return kOther;
}

void repeatGap(GtkZoneHost& host, const std::string& folder)
{
    const std::string path = folder + "/loop.mp4";
    std::vector<uint32_t> frames(29, 0x00FF00);
    frames.push_back(0xFF0000);  // the last frame
    if (!encodeFrames(path, 320, 180, frames)) {
        std::printf("repeat gap: the clip could not be made\n");
        return;
    }
    // Init takes a pointer to the region, so it is declared before the zone and outlives it.
    stRegion region = movieRegion({path}, 20, 1, 640, 360);
    CDShowPlayer zone(host);
    zone.Create({0, 0, 640, 360});
    zone.Init(&region);
    zone.Play();
    spin([&] { return zone.player() && zone.player()->IsRunning(); }, 10000);
    runFor(500);
    // The centre of the 640 x 360 zone, which lies at the screen's origin; zone and screen
    // coordinates are the same here.
    PixelSampler sampler(320, 180);
    runFor(12000);
    const auto samples = sampler.stop();
    // Each red stretch is the last frame; it ends when green (the first frame again) shows.
    std::vector<double> held;
    int black = 0, other = 0;
    Clock::time_point redSince{};
    bool inRed = false;
    for (const auto& s : samples) {
        const Shade shade = shadeOf(s.rgb);
        black += shade == kBlack;
        other += shade == kOther;
        // Only green ends a red stretch. Black or other samples in between leave it open, so their
        // time counts as part of the hold: red first seen at 100 ms, black at 133 ms and green at
        // 140 ms give a hold of 40 ms and one black sample. A stretch still open at the last
        // sample is left out.
        if (shade == kReddish && !inRed) {
            inRed = true;
            redSince = s.at;
        } else if (shade == kGreenish && inRed) {
            inRed = false;
            held.push_back(std::chrono::duration<double, std::milli>(s.at - redSince).count());
        }
    }
    double worst = 0, sum = 0;
    for (double h : held) {
        worst = std::max(worst, h);
        sum += h;
    }
    // The excess is given in frames: a worst hold of 50 ms is (50 - 33.3) / 33.3 = 0.50 frames too
    // long. A hold under one frame, which sampling can produce, is shown as 0.
    std::printf("repeat gap: %zu repeats in %zu samples; the last frame stayed %.1f ms on average, %.1f ms at "
                "most (one frame is 33.3 ms: %.2f frames more at most); black samples %d, other colours %d\n",
                held.size(), samples.size(), held.empty() ? 0.0 : sum / held.size(), worst,
                std::max(0.0, worst - 33.3) / 33.3, black, other);
    zone.Close();
}

void fourZones(GtkZoneHost& host, const std::string& folder, int seconds)
{
    // One clip longer than the measurement, so that no zone starts it again meanwhile (a restart
    // begins the sinks' counts anew).
    const std::string path = folder + "/hd.mp4";
    // With 20 s to measure, the clip has 30 x 26 = 780 frames, or 26 s. The 6 s beyond the
    // measurement cover the settling second and the time between the first zone's start and the
    // last one's.
    const std::string command = "gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=" +
                                std::to_string(30 * (seconds + 6)) +
                                " ! video/x-raw,width=1920,height=1080,framerate=30/1 ! videoconvert ! "
                                "openh264enc bitrate=8000000 ! h264parse ! mp4mux faststart=true ! filesink location=" +
                                path;
    if (std::system(command.c_str()) != 0) {
        std::printf("four zones: the clip could not be made\n");
        return;
    }
    const std::vector<std::string> paths(4, path);
    // Each region has its own allocation, so the address given to Init stays valid when the vector
    // grows. The vector is declared before the zones, so the regions are also destroyed after
    // them.
    std::vector<std::unique_ptr<stRegion>> regions;
    std::vector<std::unique_ptr<CDShowPlayer>> zones;
    for (int i = 0; i < 4; ++i) {
        regions.push_back(std::make_unique<stRegion>(movieRegion({paths[i]}, 600, 0, 960, 540)));
        zones.push_back(std::make_unique<CDShowPlayer>(host));
        // Two by two: the remainder picks the column and the quotient the row, so zone 3 goes to
        // (960, 540).
        zones.back()->Create({(i % 2) * 960, (i / 2) * 540, 960, 540});
        zones.back()->Init(regions.back().get());
    }
    for (auto& zone : zones)
        zone->Play();
    spin([&] {
        for (auto& zone : zones)
            if (!zone->player() || !zone->player()->IsRunning())
                return false;
        return true;
    }, 20000);
    runFor(1000);
    // The sinks' counts go on from each clip's start; subtracting these values leaves only the
    // frames of the measured span. Four zones at 30 frames per second over 20 s come to about
    // 2,400 frames.
    std::vector<CPlayer::FrameCounts> before;
    for (auto& zone : zones)
        before.push_back(zone->player()->GetFrameCounts());
    const std::string loadBefore = bench::loadAverage();
    runFor(seconds * 1000);
    uint64_t rendered = 0, dropped = 0;
    for (size_t i = 0; i < zones.size(); ++i) {
        const CPlayer::FrameCounts now = zones[i]->player()->GetFrameCounts();
        rendered += now.rendered - before[i].rendered;
        dropped += now.dropped - before[i].dropped;
    }
    // The share is of all frames counted, for example 12 dropped beside 2,388 rendered are 0.50 %.
    // The test for zero avoids a division by zero when no frame was counted.
    std::printf("four 1080p zones, %d s: %llu frames rendered, %llu dropped (%.2f %%); load average %s -> %s on "
                "%ld cores\n",
                seconds, static_cast<unsigned long long>(rendered), static_cast<unsigned long long>(dropped),
                rendered + dropped ? 100.0 * dropped / (rendered + dropped) : 0.0, loadBefore.c_str(),
                bench::loadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    for (auto& zone : zones)
        zone->Close();
}

// Counts both outcomes, so a change can wait for their sum to grow; a clip that fails to open then
// ends the wait at once instead of using up its 10 s.
struct Opener : CPlayer::Listener {
    int opened = 0, failed = 0;
    void OnPlayerOpened(CPlayer&) override { ++opened; }
    void OnPlayerFailed(CPlayer&) override { ++failed; }
};

void changes(GtkZoneHost& host, CZoneMngr& zoneWindow, const std::string& folder, int count)
{
    const std::string a = folder + "/a.mp4", b = folder + "/b.mp4";
    if (!encodeFrames(a, 640, 360, std::vector<uint32_t>(15, 0x00FF00)) ||
        !encodeFrames(b, 640, 360, std::vector<uint32_t>(15, 0xFF00FF))) {
        std::printf("changes: the clips could not be made\n");
        return;
    }
    VideoHost video(host, zoneWindow.window());
    video.create({0, 0, 640, 360});
    video.move({0, 0, 640, 360});
    Opener events;
    // Declared after the listener and the video host, which the players point to, so that the
    // player is destroyed before them.
    std::unique_ptr<CPlayer> current;
    auto change = [&](int i) {
        auto next = std::make_unique<CPlayer>(&events);
        next->SetOwner(&video);
        // Taken before Open, so that an outcome reported during the call itself is noticed too.
        const int before = events.opened + events.failed;
        // Even numbers open one file and odd numbers the other. The warm-up ends on 19 and the
        // measured run begins again at 0, so the files alternate across that border as well.
        next->Open(i % 2 ? b : a, true, CPlayer::kRenderer7);
        spin([&] { return events.opened + events.failed > before; }, 10000);
        next->SetAutoShow(-1);
        next->Run();
        // The assignment destroys the previous player. Until then two players exist at once, which
        // is the overlap this part is meant to load.
        current = std::move(next);  // the old one goes once the new one is on screen
        runFor(2);
    };
    // Warm-up: libraries, plugins and caches that are loaded once should be in memory before the
    // first figures are taken, or they would look like growth.
    for (int i = 0; i < 20; ++i)
        change(i);
    runFor(500);
    const long rss0 = bench::residentKb(), threads0 = bench::statusValue(getpid(), "Threads:");
    const int fds0 = countEntries("/proc/self/fd");
    const auto start = Clock::now();
    long rssHalf = 0;
    for (int i = 0; i < count; ++i) {
        change(i);
        // Growth that levels off shows up in the first half only, while a steady leak continues in
        // the second. With 1,000 changes this is read after the 501st.
        if (i == count / 2)
            rssHalf = bench::residentKb();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The last player goes before the final figures, whereas the first ones were taken with a
    // player alive. Thread and descriptor counts slightly below the first are therefore normal.
    current.reset();
    runFor(1000);
    const long rss1 = bench::residentKb(), threads1 = bench::statusValue(getpid(), "Threads:");
    const int fds1 = countEntries("/proc/self/fd");
    std::printf("%d changes in %.1f s (%.1f ms each, %d failed): resident memory %ld -> %ld kB (%+ld kB; "
                "%+ld kB over the second half), threads %ld -> %ld, descriptors %d -> %d\n",
                count, seconds, 1000 * seconds / count, events.failed, rss0, rss1, rss1 - rss0, rss1 - rssHalf,
                threads0, threads1, fds0, fds1);
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Limits glibc to two malloc arenas. It has to come before other threads begin to allocate,
    // since arenas already made are not taken back, and more of them would raise the resident
    // memory measured later.
    mallopt(M_ARENA_MAX, 2);  // as the player runs
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    char pattern[] = "/tmp/movie-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    // A popup window is not placed or framed by a window manager, so the layout's origin is the
    // screen's origin and the sampler can use zone coordinates.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
    GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(window), layout);
    gtk_widget_show_all(window);
    auto& loop = platform::MessageLoop::current();
    loop.setThreadHandler([](const platform::Message&) {});
    GtkZoneHost host(GTK_LAYOUT(layout), 0, 0, loop.threadId());
    CZoneMngr background(host);
    background.Create({0, 0, 1920, 1080});
    // At 64 in each channel this grey lies above shadeOf's limit for black, so bare canvas is
    // counted as another colour and not as a black frame.
    background.SetBkColor(0xFF404040);
    background.MoveToZone();
    runFor(300);

    std::printf("machine: %ld cores, load average %s\n", sysconf(_SC_NPROCESSORS_ONLN), bench::loadAverage().c_str());
    repeatGap(host, folder);
    fourZones(host, folder, seconds);
    changes(host, background, folder, count);
    std::system(("rm -rf " + folder).c_str());
    return 0;
}
