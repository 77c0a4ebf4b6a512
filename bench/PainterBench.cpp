// Schedule start and canvas change times of the player on an X display (run it under
// tests/run-with-xvfb): from "StartSchd" to "SchdStarted" and to all four pictures on screen,
// for a background and four full-HD pictures; and, for a schedule whose entries follow each other,
// the blank time between the two canvases (the first one's last frame is held until the second is
// on screen) and the time from "SchdEnded" to the next "SchdStarted".
//   VITREL_BIN_DIR=build/bin VITREL_SOURCE_DIR=. tests/run-with-xvfb build/bench/painter_bench [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ShowHarness.h"

using namespace painter_test;

namespace {

constexpr long kRed = 0xE61E1E, kGreen = 0x1EC828, kBlue = 0x283CE6, kYellow = 0xF0DC14;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    std::printf("%-44s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

// The player's log is read as it comes, so that its pipe never fills and stalls the player.
Player* g_player = nullptr;

bool waitPaint(ScreenPixels& screen, long a, long b, long c, long d, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        g_player->log();
        if (screen.pixel(480, 270) == a && screen.pixel(1440, 270) == b && screen.pixel(480, 810) == c &&
            screen.pixel(1440, 810) == d)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("VITREL_LOG_STAMPS", "0", 0);  // the harness reads the player's log lines as they are
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    Installation installation;
    FakeWindow manager("Channel_Manager");
    ScreenPixels screen;
    if (screen.pixel(0, 0) < 0) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Player player({"ch01"});
    g_player = &player;
    manager.waitFor(textStarting("RqAnySched"), 1, 10s);

    auto startTimes = [&](const std::string& label, const std::vector<std::string>& options) -> bool {
    std::vector<double> started, painted;
    for (int run = 0; run < runs; ++run) {
        std::string schedule = writeShow(installation.root() + "/" + label + std::to_string(run), options);
        size_t before = manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1000, 0ms).size();
        auto sent = Clock::now();
        sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n");
        auto reply = manager.waitFor(textStarting("CHANNEL|SchdStarted|"), before + 1, 10s);
        if (reply.size() != before + 1) {
            std::fprintf(stderr, "no SchdStarted in run %d\n", run);
            const std::string& log = player.log();
            std::fprintf(stderr, "%s\n", log.substr(log.size() > 6000 ? log.size() - 6000 : 0).c_str());
            return false;
        }
        started.push_back(ms(reply.back().at - sent));
        if (!waitPaint(screen, kRed, kGreen, kBlue, kYellow, 10s)) {
            std::fprintf(stderr, "pictures not on screen in run %d\n", run);
            return false;
        }
        painted.push_back(ms(Clock::now() - sent));
        size_t stops = manager.waitFor(textStarting("CHANNEL|SchdEndedByStop|"), 1000, 0ms).size();
        sendText("ChPlayer_ch01", "StopSchd\n");
        manager.waitFor(textStarting("CHANNEL|SchdEndedByStop|"), stops + 1, 5s);
        waitPaint(screen, 0, 0, 0, 0, 5s);
    }
    std::printf("%s:\n", label.c_str());
    report("  StartSchd -> SchdStarted", started);
    report("  StartSchd -> four pictures on screen", painted);
    return true;
    };
    // Full-HD pictures in quarter regions: the canvas reader makes screen-sized copies first.
    if (!startTimes("four-full-HD-pictures", {"--pictures", "4", "--picture", "1920x1080"})) return 1;
    // Pictures of their regions' size: no copies, the player's own share.
    if (!startTimes("four-region-sized-pictures", {"--pictures", "4"})) return 1;

    // Two entries of 3 s back to back: the first canvas's pictures leave, the second's arrive.
    std::vector<double> blank, statusGap;
    for (int run = 0; run < std::max(1, runs / 2); ++run) {
        std::string schedule = writeShow(installation.root() + "/pair" + std::to_string(run),
                                         {"--pictures", "4", "--picture", "1920x1080", "--entries", "2",
                                          "--start-in", "0", "--duration", "3", "--canvas-duration", "3"});
        size_t ends = manager.waitFor(textStarting("CHANNEL|SchdEnded|"), 1000, 0ms).size();
        size_t starts = manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1000, 0ms).size();
        sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n");
        if (!waitPaint(screen, kRed, kGreen, kBlue, kYellow, 10s)) {
            std::fprintf(stderr, "pair run %d: the first canvas was not seen\n", run);
            continue;
        }
        // the first canvas is on screen until its pixels change
        while (screen.pixel(480, 270) == kRed) {
            player.log();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        auto gone = Clock::now();
        // the second entry's colours are shifted by one
        if (!waitPaint(screen, kGreen, kBlue, kYellow, 0xC828C8, 10s)) {
            std::fprintf(stderr, "pair run %d: the second canvas was not seen\n", run);
            continue;
        }
        blank.push_back(ms(Clock::now() - gone));
        auto ended = manager.waitFor(textStarting("CHANNEL|SchdEnded|"), ends + 1, 5s);
        auto next = manager.waitFor(textStarting("CHANNEL|SchdStarted|"), starts + 2, 5s);
        if (ended.size() > ends && next.size() > starts + 1) statusGap.push_back(ms(next.back().at - ended[ends].at));
        size_t stops = manager.waitFor(textStarting("CHANNEL|SchdEndedByStop|"), 1000, 0ms).size();
        sendText("ChPlayer_ch01", "StopSchd\n");
        manager.waitFor(textStarting("CHANNEL|SchdEndedByStop|"), stops + 1, 5s);
        waitPaint(screen, 0, 0, 0, 0, 5s);
    }
    report("blank screen between two canvases", blank);
    report("SchdEnded -> next SchdStarted", statusGap);
    sendText("ChPlayer_ch01", "Terminate\n");
    player.waitForExit(5s);
    return 0;
}
