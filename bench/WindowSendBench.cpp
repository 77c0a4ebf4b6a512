// Round trip of a WM_COPYDATA command text SENT to a window of another process (the receiver is
// this program started again with --receiver), measured one send at a time.
//   window_send_bench [count]     prints median, 90th and 99th percentile in microseconds

#include "platform/ChildProcess.h"
#include "platform/Config.h"
#include "platform/MessageLoop.h"
#include "platform/RemoteWindow.h"
#include "platform/Window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTitle = "ChPlayer_ch01";

int receive() {
    Window window([](const Message& m) -> std::int64_t { return m.msg == WM_COPYDATA ? 0 : -1; });
    if (!window.setTitle(kTitle)) return 1;
    return MessageLoop::current().run();  // ended by SIGKILL from the bench
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--receiver") return receive();
    int count = argc > 1 ? std::atoi(argv[1]) : 20000;

    char root[] = "/tmp/vitrel-bench-XXXXXX";
    if (!::mkdtemp(root)) return 1;
    std::string config = std::string(root) + "/vitrel.conf";
    std::ofstream(config) << "[Platform]\nRun_Dir=" << root << "/run\n";
    ::setenv("VITREL_CONFIG", config.c_str(), 1);
    Config::reload();

    // The sender has a loop and a window of its own, as the player does: its waits serve nested sends.
    Window own([](const Message&) -> std::int64_t { return 0; });
    own.setTitle("Channel_Manager");

    ChildProcess receiver;
    if (!receiver.start({"/proc/self/exe", "--receiver"})) return 1;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!RemoteWindow::find(kTitle) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    Message command = Message::copyData(1, "StartSchd|C:\\Vitrel\\Schedule\\ch01\\Schedule.xml\n");
    for (int i = 0; i < 500; ++i) RemoteWindow::send(kTitle, command);  // warm-up
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(count));
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        auto begin = Clock::now();
        auto result = RemoteWindow::send(kTitle, command);
        auto took = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
        if (!result) ++failed;
        micros.push_back(took);
    }
    receiver.kill();
    std::filesystem::remove_all(root);

    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
    std::printf("SEND round trip of a command text between two processes, %d sends (%d failed)\n", count, failed);
    std::printf("median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us (target: median under 200 us)\n", at(0.5),
                at(0.9), at(0.99), micros.back());
    return failed == 0 ? 0 : 1;
}
