// Command latency of the player while its channel manager hangs (takes every report and never
// answers, hung_window.py): "StopSchd" and "StartSchd" alternate, sent as another program sends
// them; for each, the time until the player has carried it out (its answer to the SEND) and until
// the effect is on screen (standby black, or the slide shown again). The slides of the canvas
// keep changing throughout. With --answering the manager answers every report at once instead:
// the same figures for a manager that works, to set the hung one against.
//   VITREL_BIN_DIR=build/bin VITREL_SOURCE_DIR=. tests/run-with-xvfb build/bench/hung_manager_bench [runs] [--answering]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ShowHarness.h"

using namespace painter_test;

namespace {

constexpr long kRed = 0xE61E1E;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))]; };
    std::printf("%-40s median %7.2f ms  p99 %7.2f  max %7.2f  (%zu runs)\n", what, at(0.5), at(0.99), values.back(),
                values.size());
}

// Waits for the pixel while reading the player's log, so that its pipe never fills.
bool waitPixel(Player& player, ScreenPixels& screen, long colour, int tolerance, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        player.log();
        long seen = screen.pixel(960, 540);
        bool near = seen >= 0;
        for (int shift : {0, 8, 16})
            near = near && std::abs(((seen >> shift) & 0xFF) - ((colour >> shift) & 0xFF)) <= tolerance;
        if (near) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("VITREL_LOG_STAMPS", "0", 0);
    int runs = 100;
    bool answering = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--answering") == 0) answering = true;
        else runs = std::atoi(argv[i]);
    }
    Installation installation;
    FakeWindow launcher("VitrelPlayerLauncher");
    std::unique_ptr<HungWindow> hung;
    std::unique_ptr<FakeWindow> working;
    if (answering) working = std::make_unique<FakeWindow>("Channel_Manager");
    else hung = std::make_unique<HungWindow>(installation.root() + "/run", "Channel_Manager");
    ScreenPixels screen;
    if (!(answering ? working->listening() : hung->listening()) || screen.pixel(0, 0) < 0) {
        std::fprintf(stderr, "no hung manager or no X display\n");
        return 1;
    }
    // Slides without a transition, so that the start's effect is the first slide at once.
    std::string schedule = writeShow(installation.root() + "/show", {"--pictures", "1", "--slides", "2",
                                                                      "--canvas-duration", "2"});
    Player player({"ch01"});
    bool asked = answering ? working->waitFor([](const Received& r) { return r.text == "RqAnySched"; }, 1, 10s).size() == 1
                           : hung->waitFor("RqAnySched", 10s);
    if (!asked) {
        std::fprintf(stderr, "the player did not report\n");
        return 1;
    }
    std::vector<double> stopDone, stopShown, startDone, startShown;
    for (int run = 0; run < runs; ++run) {
        auto sent = Clock::now();
        if (sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n") != 0) {
            std::fprintf(stderr, "StartSchd not answered in run %d\n", run);
            return 1;
        }
        startDone.push_back(ms(Clock::now() - sent));
        if (!waitPixel(player, screen, kRed, 4, 10s)) {
            std::fprintf(stderr, "the first slide was not shown in run %d\n", run);
            return 1;
        }
        startShown.push_back(ms(Clock::now() - sent));
        sent = Clock::now();
        if (sendText("ChPlayer_ch01", "StopSchd\n") != 0) {
            std::fprintf(stderr, "StopSchd not answered in run %d\n", run);
            return 1;
        }
        stopDone.push_back(ms(Clock::now() - sent));
        if (!waitPixel(player, screen, 0, 0, 10s)) {
            std::fprintf(stderr, "the standby screen was not shown in run %d\n", run);
            return 1;
        }
        stopShown.push_back(ms(Clock::now() - sent));
    }
    std::printf(answering ? "channel manager answering every report:\n" : "channel manager hung (no report answered):\n");
    report("  StopSchd carried out", stopDone);
    report("  StartSchd carried out", startDone);
    report("  StopSchd -> standby screen shown", stopShown);
    report("  StartSchd -> first slide shown", startShown);
    std::vector<double> all = stopDone;
    all.insert(all.end(), startDone.begin(), startDone.end());
    report("  any command carried out", all);
    sendText("ChPlayer_ch01", "Terminate\n");
    player.waitForExit(5s);
    return 0;
}
