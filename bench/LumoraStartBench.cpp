// Time from starting Lumora to the channel manager receiving its "RqAnySched" (target: under
// 300 ms). Needs a display: run it under tests/run-with-xvfb when there is none.
//   tests/run-with-xvfb build/bench/lumora_start_bench [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PlayerHarness.h"

using namespace lumora_test;

int main(int argc, char** argv) {
    setenv("VITREL_LOG_STAMPS", "0", 0);  // the harness reads the player's log lines as they are
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (!std::getenv("VITREL_BIN_DIR")) {
        // The programs are in <build>/bin beside this program's <build>/bench.
        std::string self = argv[0];
        std::string bench = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
        setenv("VITREL_BIN_DIR", (bench + "/../bin").c_str(), 1);
    }
    Installation installation;
    FakeWindow manager("Channel_Manager");
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        size_t before = manager.received().size();
        Player player({"ch01"});
        auto got = manager.waitFor([](const Received& r) { return r.text == "RqAnySched"; }, before + 1, 10s);
        if (got.size() <= before) {
            std::fprintf(stderr, "run %d: no RqAnySched within 10 s\n%s", i + 1, player.log().c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(got.back().at - player.started()).count());
        platform::RemoteWindow::send("ChPlayer_ch01", platform::Message::copyData(1, "Terminate\n"));
        player.waitForExit(5s);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("Lumora start to RqAnySched over %d runs: median %.1f ms, min %.1f ms, max %.1f ms (target < 300 ms)\n",
                runs, ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
