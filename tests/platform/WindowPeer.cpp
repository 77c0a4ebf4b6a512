// A second process for the endpoint tests:
//   platform_window_peer cross <own title> <peer title>
// listens as <own title>; WM_USER+1 answers 11; WM_USER+3 sends WM_USER+1 to <peer title> and
// prints "result <n>" (or "result none"); WM_USER+4 ends it. Prints "READY" once listening.

#include "platform/MessageLoop.h"
#include "platform/RemoteWindow.h"
#include "platform/Window.h"

#include <cstdio>
#include <string>

using namespace platform;

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[1]) != "cross") return 64;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    MessageLoop& loop = MessageLoop::current();
    std::string peer = argv[3];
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
    if (!window.setTitle(argv[2])) return 1;
    std::printf("READY\n");
    return loop.run();
}
