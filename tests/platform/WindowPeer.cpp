// A second process for the endpoint tests:
//   platform_window_peer cross <own title> <peer title>
//     listens as <own title>; WM_USER+1 answers 11; WM_USER+3 sends WM_USER+1 to <peer title> and
//     prints "result <n>" (or "result none"); WM_USER+4 ends it. Prints "READY" once listening.
//   platform_window_peer order <title>
//     listens as <title> and checks that the posted WM_USER+1 carry wParam 0, 1, 2, ...; a SEND of
//     WM_USER+2 answers how many SENDs it has served; the post WM_USER+5 prints
//     "received <n> out of order <k>" and ends it.
//   platform_window_peer hammer <title>
//     SENDs WM_USER+2 to <title> one after another until it is gone.
//   platform_window_peer limited <descriptors> <title>
//     as cross, with soft and hard descriptor limits set to <descriptors> first.

#include "platform/DescriptorLimit.h"
#include "platform/MessageLoop.h"
#include "platform/RemoteWindow.h"
#include "platform/Window.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace platform;

namespace {

int cross(const std::string& own, const std::string& peer) {
    MessageLoop& loop = MessageLoop::current();
    Window window([&](const Message& m) -> std::int64_t {
        if (m.msg == WM_USER + 1) return 11;
        if (m.msg == WM_USER + 3) {
            auto result = RemoteWindow::send(peer, Message::of(WM_USER + 1), std::chrono::seconds(5));
            if (result) std::printf("result %lld\n", static_cast<long long>(*result));
            else std::printf("result none\n");
        }
        if (m.msg == WM_USER + 4) loop.postQuit(0);
        return 0;
    });
    if (!window.setTitle(own)) return 1;
    std::printf("READY\n");
    return loop.run();
}

int order(const std::string& title) {
    MessageLoop& loop = MessageLoop::current();
    std::uint64_t expected = 0, outOfOrder = 0, sends = 0;
    Window window([&](const Message& m) -> std::int64_t {
        if (m.msg == WM_USER + 1) {
            if (m.wParam != expected) ++outOfOrder;
            expected = m.wParam + 1;
        } else if (m.msg == WM_USER + 2) {
            return static_cast<std::int64_t>(++sends);
        } else if (m.msg == WM_USER + 5) {
            std::printf("received %llu out of order %llu\n", static_cast<unsigned long long>(expected),
                        static_cast<unsigned long long>(outOfOrder));
            loop.postQuit(0);
        }
        return 0;
    });
    if (!window.setTitle(title)) return 1;
    return loop.run();
}

int hammer(const std::string& title) {
    while (RemoteWindow::send(title, Message::of(WM_USER + 2), std::chrono::seconds(5))) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cross" && argc == 4) return cross(argv[2], argv[3]);
    if (mode == "order" && argc == 3) return order(argv[2]);
    if (mode == "hammer" && argc == 3) return hammer(argv[2]);
    if (mode == "limited" && argc == 4) {
        rlim_t n = std::strtoul(argv[2], nullptr, 10);
        rlimit limit{n, n};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
        raiseDescriptorLimit();  // as every program's main does; the hard limit keeps it at n
        return cross(argv[3], "");
    }
    return 64;
}
