// How long a UI command that writes to the serial line takes from its arrival on the UI
// connection to the line: a client sends "TileReset" (and "GC01_ka 01 01") to the UI server,
// the display control writes the command to a pseudo-terminal, and the other side of the
// terminal notes when the bytes arrive. Prints the median, the 90th percentile and the maximum.
//
//   display_latency_bench [rounds]            the UI server and the display control in this process
//   display_latency_bench [rounds] --halvex   the real agent program (build/bin/Halvex) with its own
//                                             configuration and database in a temporary folder;
//                                             it listens on 127.0.0.1:6951, so nothing else may

#include "control/CDisplayControl.h"

#include "CUIServer.h"
#include "IUICommandTarget.h"
#include "platform/ChildProcess.h"

#include <glib.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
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

int connectTo(int port) {
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        return -1;
    }
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return client;
}

void measure(int client, int master, int rounds) {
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
            if (send(client, c.line, std::string(c.line).size(), MSG_NOSIGNAL) < 0) std::exit(1);
            auto arrived = waitForLine(master, c.onTheLine);
            ms.push_back(std::chrono::duration<double, std::milli>(arrived - sent).count());
        }
        std::printf("%-16s rounds %d  median %.3f ms  p90 %.3f ms  max %.3f ms  (target: median <= 5 ms)\n",
                    std::string(c.line, std::string(c.line).size() - 1).c_str(), rounds, percentile(ms, 0.5),
                    percentile(ms, 0.9), percentile(ms, 1.0));
    }
}

int inProcess(int master, const std::string& slave, int rounds) {
    CDisplayControl control;
    if (!control.openSerialComm(slave)) return 1;
    LineTarget target(control);
    CUIServer server(target, 0);
    server.start();
    while (server.listeningPort() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int client = connectTo(server.listeningPort());
    if (client < 0) return 1;
    measure(client, master, rounds);
    close(client);
    server.stop();
    return 0;
}

// Reads UI lines until one equals `line`.
bool readUILine(int client, const std::string& line, int timeoutMs) {
    std::string got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(line + "\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd pfd{client, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[1024];
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

int withHalvex(int master, const std::string& slave, int rounds) {
    char tmpl[] = "/tmp/display-bench-XXXXXX";
    std::string root = g_mkdtemp(tmpl);
    for (const char* dir : {"/data/DB", "/run", "/work", "/tools"}) g_mkdir_with_parents((root + dir).c_str(), 0700);
    std::string config = root + "/vitrel.conf";
    std::ofstream(config) << "[Vitrel Player]\nData_Dir=" << root << "/data\nInstall_Dir=" << root << "\n[Platform]\nRun_Dir="
                          << root << "/run\nTools_Dir=" << root << "/tools\nWork_Dir=" << root << "/work\nSys_Root=" << root
                          << "\nSerial_Port=" << slave << "\n";
    std::ifstream schemaFile(std::string(VITREL_SOURCE_DIR) + "/agent/core/schema.sql");
    std::stringstream schema;
    schema << schemaFile.rdbuf();
    sqlite3* db = nullptr;
    if (sqlite3_open((root + "/data/DB/Pavelo.db").c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    sqlite3_close(db);

    platform::ChildProcess agent;
    platform::ChildProcess::Options options;
    options.environment = {{"VITREL_CONFIG", config}, {"VITREL_TEST_UI_SERVER_DELAY_MS", "200"}};
    options.errors = platform::ChildStream::Discard;
    if (!agent.start({std::string(VITREL_BIN_DIR) + "/Halvex"}, options)) {
        std::fprintf(stderr, "Halvex not started: %s\n", agent.error().c_str());
        return 1;
    }
    int client = -1;
    for (int i = 0; i < 500 && client < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        client = connectTo(6951);
    }
    // The start-up scan probes the line first (nobody answers); measure once it has ended.
    if (client < 0 || !readUILine(client, "FinishMNTScan", 30000)) {
        std::fprintf(stderr, "Halvex did not finish its start-up scan\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the self-diagnosis pass over no sets
    char drain[4096];
    while (read(master, drain, sizeof drain) > 0) {}
    measure(client, master, rounds);
    close(client);
    agent.terminate(std::chrono::milliseconds(5000));
    std::string cmd = "rm -rf '" + root + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 300;
    bool halvex = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--halvex") halvex = true;
        else rounds = std::max(1, std::atoi(argv[i]));
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    std::string slave = ptsname(master);
    return halvex ? withHalvex(master, slave, rounds) : inProcess(master, slave, rounds);
}
