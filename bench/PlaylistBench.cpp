// Playlist steps of the player on an X display (run it under tests/run-with-xvfb): the blank time
// between the last frame of one playlist canvas and the first frame of the next (any other colour
// than the two canvases' seen at the middle of the screen), the time from "SchdEnded" to the next
// "SchdStarted", and the growth of the player's resident memory over many steps.
//   VITREL_BIN_DIR=build/bin VITREL_SOURCE_DIR=. tests/run-with-xvfb build/bench/playlist_bench [steps] [blank-steps]
// A step takes a little more than a second: 1,000 steps (the default) run for about 20 minutes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ProcessStats.h"
#include "ShowHarness.h"

using namespace painter_test;

namespace {

constexpr long kRed = 0xE61E1E, kGreen = 0x1EC828;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    std::printf("%-44s median %7.1f ms  min %7.1f  max %7.1f  (%zu steps)\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("VITREL_LOG_STAMPS", "0", 0);
    int steps = argc > 1 ? std::atoi(argv[1]) : 1000;
    int blankSteps = argc > 2 ? std::atoi(argv[2]) : 30;
    Installation installation;
    FakeWindow manager("Channel_Manager");
    ScreenPixels screen;
    if (screen.pixel(0, 0) < 0) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Player player({"ch01"});
    manager.waitFor(textStarting("RqAnySched"), 1, 10s);
    // Two full-HD canvases of one picture each, one second apart, for ever.
    std::string schedule = writeShow(installation.root() + "/show",
                                     {"--playlist", "2", "--type", "PLAYNOW", "--duration", "0", "--entry-duration", "1",
                                      "--canvas-duration", "1"});
    sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n");
    auto startedCount = [&] { return manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1000000, 0ms).size(); };

    // The blank time: samples of the middle pixel as fast as the X server answers.
    std::vector<double> blank, statusGap;
    long last = -1;
    Clock::time_point lastCanvasSample{}, blankFrom{};
    bool inBlank = false;
    auto deadline = Clock::now() + std::chrono::seconds(blankSteps * 3 + 20);
    while (static_cast<int>(blank.size()) < blankSteps && Clock::now() < deadline) {
        player.log();
        long colour = screen.pixel(960, 540);
        auto now = Clock::now();
        bool canvas = colour == kRed || colour == kGreen;
        if (canvas) {
            if (last >= 0 && colour != last) blank.push_back(inBlank ? ms(now - blankFrom) : 0.0);
            last = colour;
            lastCanvasSample = now;
            inBlank = false;
        } else if (last >= 0 && !inBlank) {
            inBlank = true;
            blankFrom = lastCanvasSample;
        }
    }
    if (blank.empty()) {
        std::fprintf(stderr, "no playlist step was seen\n");
        return 1;
    }
    report("blank time between two playlist canvases", blank);
    {
        auto ended = manager.waitFor(textStarting("CHANNEL|SchdEnded|"), 1000000, 0ms);
        auto started = manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1000000, 0ms);
        // Each step's end paired with the first start after it (a canvas pass of its own also
        // reports, so the counts need not match).
        size_t next = 0;
        for (const Received& end : ended) {
            while (next < started.size() && started[next].at < end.at) ++next;
            if (next == started.size()) break;
            statusGap.push_back(ms(started[next].at - end.at));
        }
        report("SchdEnded -> next SchdStarted", statusGap);
    }

    // Resident memory over `steps` further steps, after the first ones warmed the caches.
    size_t base = startedCount();
    long before = bench::residentKb(player.pid());
    auto stepStart = Clock::now();
    int reported = 0;
    while (startedCount() < base + static_cast<size_t>(steps)) {
        player.log();
        if (!player.running()) {
            std::fprintf(stderr, "the player ended\n");
            return 1;
        }
        int done = static_cast<int>(startedCount() - base);
        if (done >= reported + 100) {
            reported = done - done % 100;
            std::printf("  after %4d steps: resident %ld kB\n", reported, bench::residentKb(player.pid()));
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(200ms);
    }
    long after = bench::residentKb(player.pid());
    std::printf("%d steps in %.0f s: resident %ld kB before, %ld kB after, growth %ld kB\n", steps,
                ms(Clock::now() - stepStart) / 1000, before, after, after - before);
    sendText("ChPlayer_ch01", "Terminate\n");
    player.waitForExit(5s);
    return 0;
}
