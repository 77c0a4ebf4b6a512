// The player's CPU time for one full-screen 1080p H.264 clip beside gst-launch-1.0 playbin playing
// the same file to the same kind of sink (gtksink, its window made full-screen), one after the
// other in one run on an X display (run it under tests/run-with-xvfb).
//   VITREL_BIN_DIR=build/bin VITREL_SOURCE_DIR=. tests/run-with-xvfb build/bin/movie_cpu_bench [seconds=10]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ProcessStats.h"
#include "ShowHarness.h"

using namespace painter_test;

namespace {

// The kernel separates a process's arguments in cmdline with NUL bytes, so reading up to the first
// one gives the program as it was started. The match is exact: another spelling of the same path
// is not found. Entries of /proc without a cmdline leave the string empty and are passed over; -1
// means no match.
pid_t findProcess(const std::string& executable) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline");
        std::string first;
        std::getline(in, first, '\0');
        if (first == executable) return std::atoi(entry.path().filename().c_str());
    }
    return -1;
}

// CPU use as a share of one core: 2.5 CPU seconds over 10 s give 0.25, and several busy threads
// can exceed 1. The divisor is the measured time, since a sleep may overrun. Processes below pid
// are not counted. If pid is missing at both readings, each is -1 and the result is 0.
double perSecond(pid_t pid, int seconds) {
    const double before = bench::cpuSeconds(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return (bench::cpuSeconds(pid) - before) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const char* binaries = std::getenv("VITREL_BIN_DIR");
    if (!binaries || !std::getenv("VITREL_SOURCE_DIR")) {
        std::fprintf(stderr, "VITREL_BIN_DIR and VITREL_SOURCE_DIR name the built programs and the sources\n");
        return 2;
    }
    Installation installation;
    const std::string show = installation.root() + "/show";
    std::filesystem::create_directories(show + "/Media");
    const std::string clip = show + "/Media/movie.mp4";
    // With the default of 10 seconds this makes 30 * 18 = 540 frames, 18 s at 30 fps. The extra 8
    // s cover the 3 s that each player gets to settle before its measurement.
    const std::string make = "gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=" + std::to_string(30 * (seconds + 8)) +
                             " ! video/x-raw,width=1920,height=1080,framerate=30/1 ! videoconvert ! "
                             "openh264enc bitrate=8000000 ! h264parse ! mp4mux faststart=true ! filesink location=" + clip;
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the clip could not be made\n");
        return 1;
    }
    std::printf("machine: %ld cores, load average %s\n", sysconf(_SC_NPROCESSORS_ONLN), bench::loadAverage().c_str());

    // The player: one movie region over the whole 1920 x 1080 channel.
    FakeWindow manager("Channel_Manager");
    FakeWindow launcher("VitrelPlayerLauncher");
    // The canvas lasts 120 s, well beyond the settling time and a default measurement.
    std::string schedule = writeShow(show, {"--pictures", "0", "--movie", "1920x1080+0+0", "--clip-seconds",
                                            std::to_string(seconds + 8), "--canvas-duration", "120"});
    double player = -1;
    {
        Player lumora({"ch01"});
        manager.waitFor(textStarting("RqAnySched"), 1, 10s);
        sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n");
        manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1, 20s);
        // Keeps the work of starting up out of the measured time.
        std::this_thread::sleep_for(3s);
        // Empties the log pipe first, because nothing reads it while perSecond sleeps.
        lumora.log();
        const pid_t pid = findProcess(std::string(binaries) + "/Lumora");
        player = perSecond(pid, seconds);
        lumora.log();
    }

    // gst-launch-1.0 playbin to gtksink, its window moved over the whole screen.
    platform::ChildProcess launch;
    platform::ChildProcess::Options options;
    options.output = platform::ChildProcess::Stream::Discard;
    options.errors = platform::ChildProcess::Stream::Discard;
    launch.start({"/usr/bin/gst-launch-1.0", "playbin", "uri=file://" + clip, "video-sink=gtksink"}, options);
    std::this_thread::sleep_for(2s);
    // The search needs the window to exist already, hence the wait before it.
    const std::string resize = "for w in $(xdotool search --pid " + std::to_string(launch.pid()) +
                               " 2>/dev/null); do xdotool windowmove $w 0 0 windowsize $w 1920 1080; done";
    std::system(resize.c_str());
    std::this_thread::sleep_for(1s);
    const double reference = perSecond(launch.pid(), seconds);
    launch.terminate(2000ms);

    // A ratio above 1 means the player used more CPU: 0.30 against 0.20 prints 1.50. A zero
    // reference prints 0.00 instead of dividing.
    std::printf("CPU seconds per second, full-screen 1080p clip over %d s: Lumora %.3f, gst-launch-1.0 playbin "
                "%.3f (ratio %.2f); load average now %s\n",
                seconds, player, reference, reference > 0 ? player / reference : 0.0, bench::loadAverage().c_str());
    return 0;
}
