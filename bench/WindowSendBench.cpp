// Between two processes (the receiver is this program started again with --receiver):
// - the round trip of a WM_COPYDATA command text SENT to a window, one send at a time;
// - the throughput of posts from one thread to a window, which must all arrive in order.
//   window_send_bench [sends] [posts]   prints percentiles in microseconds and posts per second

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
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTitle = "ChPlayer_ch01";
constexpr const char* kSenderTitle = "Channel_Manager";
constexpr std::uint32_t WM_BENCH_POST = WM_USER + 1;  // wParam: its number, from 0
constexpr std::uint32_t WM_BENCH_END = WM_USER + 2;   // after the last post
constexpr std::uint32_t WM_BENCH_DONE = WM_USER + 3;  // back: wParam = posts received, lParam = out of order

int receive() {
    std::uint64_t expected = 0;
    std::int64_t outOfOrder = 0;
    Window window([&](const Message& m) -> std::int64_t {
        if (m.msg == WM_BENCH_POST) {
            if (m.wParam != expected) ++outOfOrder;
            expected = m.wParam + 1;
        } else if (m.msg == WM_BENCH_END) {
            RemoteWindow::post(kSenderTitle, Message::of(WM_BENCH_DONE, expected, outOfOrder));
        }
        return m.msg == WM_COPYDATA ? 0 : -1;
    });
    if (!window.setTitle(kTitle)) return 1;
    return MessageLoop::current().run();  // ended by SIGKILL from the bench
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--receiver") return receive();
    int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::uint64_t posts = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200000;

    char root[] = "/tmp/vitrel-bench-XXXXXX";
    if (!::mkdtemp(root)) return 1;
    std::string config = std::string(root) + "/vitrel.conf";
    std::ofstream(config) << "[Platform]\nRun_Dir=" << root << "/run\n";
    ::setenv("VITREL_CONFIG", config.c_str(), 1);
    Config::reload();

    // The sender has a loop and a window of its own, as the player does: its waits serve nested sends.
    std::optional<Message> done;
    Window own([&](const Message& m) -> std::int64_t {
        if (m.msg == WM_BENCH_DONE) done = m;
        return 0;
    });
    own.setTitle(kSenderTitle);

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

    // Posts in a burst from this thread; a post refused while the outbox is full is tried again.
    std::uint64_t refused = 0;
    auto postBegin = Clock::now();
    for (std::uint64_t i = 0; i < posts; ++i) {
        while (!RemoteWindow::post(kTitle, Message::of(WM_BENCH_POST, i))) {
            ++refused;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    RemoteWindow::post(kTitle, Message::of(WM_BENCH_END));
    GMainContext* context = MessageLoop::current().context();
    deadline = Clock::now() + std::chrono::seconds(120);
    while (!done && Clock::now() < deadline) g_main_context_iteration(context, TRUE);
    double seconds = std::chrono::duration<double>(Clock::now() - postBegin).count();

    receiver.kill();
    std::filesystem::remove_all(root);

    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
    std::printf("SEND round trip of a command text between two processes, %d sends (%d failed)\n", count, failed);
    std::printf("median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us (target: median under 200 us)\n", at(0.5),
                at(0.9), at(0.99), micros.back());
    if (!done) {
        std::printf("posts: the receiver did not report within 120 s\n");
        return 1;
    }
    std::printf("%llu posts from one thread to another process in %.2f s: %.0f posts/s, %llu received, %lld out of "
                "order, %llu refusals of a full outbox retried (target: 20000 posts/s, all in order)\n",
                static_cast<unsigned long long>(posts), seconds, static_cast<double>(posts) / seconds,
                static_cast<unsigned long long>(done->wParam), static_cast<long long>(done->lParam),
                static_cast<unsigned long long>(refused));
    return failed == 0 && done->wParam == posts && done->lParam == 0 ? 0 : 1;
}
