// How long a UI command that writes to the serial line takes from its arrival on the UI
// connection to the line: a client sends "TileReset" (and "GC01_ka 01 01") to the UI server,
// the display control writes the command to a pseudo-terminal, and the other side of the
// terminal notes when the bytes arrive. Prints the median, the 90th percentile and the maximum.

#include "control/CDisplayControl.h"

#include "CUIServer.h"
#include "IUICommandTarget.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The view's part of the UI commands that touch the line.
class LineTarget : public IUICommandTarget {
public:
    explicit LineTarget(CDisplayControl& control) : m_control(control) {}
    void playerDBUpload() override {}
    void finishConnection() override {}
    void playerNicChanged() override {}
    void requestConnection() override {}
    void menuShow(bool on) override { m_control.WriteMenuShow(on); }
    void updateFinish(const std::string&, const std::string&) override {}
    void displayClock(const std::string& line) override { m_control.WriteClock(line); }
    void clockRequest(const std::string&) override {}
    void passThrough(const std::string& line) override { m_control.WritePassThrough(line); }
    void powerOff() override {}
    void reboot() override {}
    void tileReset() override { m_control.WriteTileReset(); }
    void remoteCapture() override {}
    void requestSerial() override {}
    void rtcTimer(int, const std::string&) override {}
    void exitAgent() override {}

private:
    CDisplayControl& m_control;
};

// Reads the terminal until `expected` has come in whole; the time it completed.
Clock::time_point waitForLine(int master, const std::string& expected) {
    std::string got;
    char buffer[256];
    while (got.find(expected) == std::string::npos) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, 2000) <= 0) {
            std::fprintf(stderr, "no command on the line\n");
            std::exit(1);
        }
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return Clock::now();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    std::string slave = ptsname(master);

    CDisplayControl control;
    if (!control.openSerialComm(slave)) return 1;
    LineTarget target(control);
    CUIServer server(target, 0);
    server.start();
    while (server.listeningPort() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.listeningPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    struct Case {
        const char* line;
        const char* onTheLine;
    };
    const Case cases[] = {{"TileReset\n", "dd 00 00\r"}, {"GC01_ka 01 01\n", "ka 01 01\r"}};
    for (const Case& c : cases) {
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));  // commands come one at a time
            auto sent = Clock::now();
            if (send(client, c.line, std::string(c.line).size(), MSG_NOSIGNAL) < 0) return 1;
            auto arrived = waitForLine(master, c.onTheLine);
            ms.push_back(std::chrono::duration<double, std::milli>(arrived - sent).count());
        }
        std::printf("%-16s rounds %d  median %.3f ms  p90 %.3f ms  max %.3f ms  (target: median <= 5 ms)\n",
                    std::string(c.line, std::string(c.line).size() - 1).c_str(), rounds, percentile(ms, 0.5),
                    percentile(ms, 0.9), percentile(ms, 1.0));
    }
    close(client);
    server.stop();
    return 0;
}
