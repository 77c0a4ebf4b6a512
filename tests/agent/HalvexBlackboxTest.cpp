// Halvex as a whole: the real program with a display-set simulator on a pseudo-terminal, a
// settings database made from the installer's schema, a UI client on 127.0.0.1 and discovery
// datagrams to 127.0.0.1. The agent's ports 6951 and 6950 are moved to free ones (test-only
// environment), so that runs of other builds on this machine never meet it; the broadcast test
// runs the agent on the real ports inside a network namespace of its own.

#include "AgentTestSupport.h"
#include "DisplaySimulator.h"
#include "HalvexHarness.h"
#include "RecordingTool.h"

#include <platform/ChildProcess.h>
#include <platform/RemoteWindow.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace halvex_test;
using namespace std::chrono_literals;

TEST(HalvexBlackbox, DisplaysUiCommandsAndDiscovery) {
    DisplaySimulator sim({"--ids", "1,2"});
    AgentTestInstall install("Serial_Port=" + sim.linkPath() + "\n");
    makeKnownMachine(install);

    Halvex agent(install);
    ASSERT_TRUE(agent.started);
    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();

    // A second start while the agent runs ends at once and leaves the first untouched.
    {
        Halvex second(install);
        ASSERT_TRUE(second.started);
        EXPECT_EQ(std::optional<int>(0), second.waitExit(10s));
        EXPECT_NE(std::string::npos, second.log().find("[Perivox] [INFO]\tPerivox is already exists"));
    }

    // The start-up scan (set IDs 1 to 16) runs first; its end is announced too.
    ASSERT_EQ("FinishMNTScan", ui.readUntil("FinishMNTScan", nullptr, 40s)) << agent.log();

    // The main window is found by its title; players' texts reach it.
    install.activate();
    EXPECT_TRUE(platform::RemoteWindow::find("Halvex"));
    EXPECT_EQ(std::optional<std::int64_t>(0),
              platform::RemoteWindow::send("Halvex", platform::Message::copyData(2, "Howru")));

    // FinishConnection: a scan over the stored range; each set answers and is registered.
    ui.send("FinishConnection\n");
    std::vector<std::string> lines;
    ASSERT_EQ("FinishMNTScan", ui.readUntil("FinishMNTScan", &lines, 40s)) << agent.log();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "IN_UUID-TEST|1"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "IN_UUID-TEST|2"));
    EXPECT_EQ((std::vector<std::string>{"UUID-TEST|1 display 1 0", "UUID-TEST|2 display 2 0"}),
              install.query("SELECT display_serial_no||' '||display_name||' '||setid||' '||has_Read FROM display "
                            "ORDER BY display_serial_no;"));
    // The self-diagnosis pass that follows the scan ends with its notice.
    ASSERT_EQ("UpdateDiagnosis", ui.readUntil("UpdateDiagnosis", nullptr, 30s));
    // The rows hold what the sets answered (the simulator's sets: power, panel and fan 1,
    // temperature 40 + set ID, self-diagnosis "00").
    EXPECT_EQ((std::vector<std::string>{"UUID-TEST|1 1 1 1 41 00 5 7", "UUID-TEST|2 1 1 1 42 00 5 7"}),
              install.query("SELECT display_serial_no||' '||power||' '||panel||' '||fan||' '||temperature||' '||"
                            "SelfDiagnosis||' '||BLU||' '||okTemp FROM display ORDER BY display_serial_no;"));

    // A pass-through command reaches the line; the set's reply comes back as "GC_".
    ui.send("GC01_ka 01 01\n");
    EXPECT_TRUE(sim.waitForReceived("ka 01 01\r", 10000));
    EXPECT_EQ("GC_UUID-TEST|1_a 01 OK01x", ui.readUntil("GC_"));

    ui.send("MenuShowUp\n");
    EXPECT_TRUE(sim.waitForReceived("F$ 01 02 01\r", 10000, 2));
    ui.send("TileReset\n");
    EXPECT_TRUE(sim.waitForReceived("dd 00 00\r", 10000));

    // The serial read once is kept: a later request answers it although the firmware's text changed.
    ui.send("RequestSerial\n");
    EXPECT_EQ("ReturnSerial_UUID-TEST_SERIAL-TEST", ui.readUntil("ReturnSerial_"));
    g_file_set_contents((install.root + "/sys/class/dmi/id/product_serial").c_str(), "SERIAL-LATER\n", -1, nullptr);
    ui.send("RequestSerial\n");
    EXPECT_EQ("ReturnSerial_UUID-TEST_SERIAL-TEST", ui.readUntil("ReturnSerial_"));

    // Discovery: the manager row, and "ReadManagerIP" twice (the row write, then the view).
    const int discovery = agent.discoveryPort;
    sendDatagram("hello", discovery);
    sendDatagram("SEARCHQKMNT10.0.0.5'; DROP TABLE manager; --", discovery);
    sendDatagram("SEARCHQKMNT10.1.2.3", discovery);
    EXPECT_EQ("ReadManagerIP", ui.readUntil("ReadManagerIP"));
    EXPECT_EQ("ReadManagerIP", ui.readUntil("ReadManagerIP"));
    EXPECT_EQ(std::vector<std::string>{"1 10.1.2.3 0"},
              install.query("SELECT manager_idx||' '||ip_address||' '||has_Read FROM manager;"));
    // The same address again still resets has_Read and gives two lines.
    sendDatagram("SEARCHQKMNT10.1.2.3", discovery);
    EXPECT_EQ("ReadManagerIP", ui.readUntil("ReadManagerIP"));
    EXPECT_EQ("ReadManagerIP", ui.readUntil("ReadManagerIP"));
    EXPECT_EQ(std::vector<std::string>{"1"}, install.query("SELECT count(*) FROM manager;"));

    // The UI client goes away and a new one comes: the agent serves it.
    ui.send("Tile");
    ui.close();
    ASSERT_TRUE(ui.connectWithin(10s));
    ui.send("Reset\nRequestSerial\n");
    EXPECT_EQ("ReturnSerial_UUID-TEST_SERIAL-TEST", ui.readUntil("ReturnSerial_"));
    EXPECT_EQ(1u, sim.count("dd 00 00\r"));

    ui.send("ExitPerivox\n");
    EXPECT_EQ(std::optional<int>(0), agent.waitExit(20s));
    std::string log = agent.log();
    EXPECT_NE(std::string::npos, log.find("Serial connection is initialized"));
    EXPECT_NE(std::string::npos, log.find("[UDPServer] [STATUS] Receive Broadcast Message_10.1.2.3 \n"));
    EXPECT_NE(std::string::npos, log.find("without a valid IPv4 address is ignored"));
    EXPECT_NE(std::string::npos, log.find("[STATUS]\tNot handled MSG. from UIServer: Reset"));
    EXPECT_NE(std::string::npos, log.find("[MainFRM] Received CopyDataMsg: Howru \n"));
}

namespace {

// An HTTP client of the kind a web page or a redirected feed reader makes the browser or the
// player be: it sends its request in the given pieces (the first line cut, so that each piece is
// a receive of its own), keeps its end open, and tells whether the server ended the connection
// and what it answered.
struct HttpProbe {
    int socket = -1;
    std::string answered;
    bool ended = false;
    HttpProbe(int port, const std::vector<std::string>& pieces) {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        for (const std::string& piece : pieces) {
            ::send(socket, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(100ms);
        }
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            pollfd p{socket, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buffer[4096];
            ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
            if (n <= 0) ended = true;
            else answered.append(buffer, static_cast<size_t>(n));
        }
    }
    ~HttpProbe() {
        if (socket >= 0) ::close(socket);
    }
};

}  // namespace

// Requests to the UI port with command words in their path and body, as a no-cors form post or
// an image of a widget page makes them: each is closed at once with one log line and nothing is
// carried out (no reboot tool, nothing on the serial line, no serial number answered); a real UI
// client that connects right after is served at once, while the probes still hold their ends.
TEST(HalvexBlackbox, HttpRequestsToTheUiPortRunNothing) {
    DisplaySimulator sim({"--ids", "1"});
    AgentTestInstall install("Serial_Port=" + sim.linkPath() + "\n");
    makeKnownMachine(install);
    writeRecordingTool(install.toolsDir + "/shutdown");
    const std::string shutdownTool = install.toolsDir + "/shutdown";

    Halvex agent(install);
    ASSERT_TRUE(agent.started);
    {
        UIClient listening(agent.uiPort);
        ASSERT_TRUE(listening.connectWithin(20s)) << agent.log();
    }
    const std::string host = "Host: 127.0.0.1:" + std::to_string(agent.uiPort) + "\r\n";
    const std::string body = "RebootPlay\nRequestSerial\nTileReset\n";
    HttpProbe post(agent.uiPort, {"POST /Reboot", "Play HTTP/1.1\r\n" + host + "Origin: http://widget.example\r\n"
                                      "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\n\r\n" + body});
    HttpProbe get(agent.uiPort, {"GET /RequestSerial?TileReset HTTP/1.1\r\n" + host + "Accept: image/*\r\n\r\n"});
    EXPECT_TRUE(post.ended);
    EXPECT_TRUE(get.ended);

    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(5s));
    ui.send("RequestSerial\n");
    EXPECT_EQ("ReturnSerial_UUID-TEST_SERIAL-TEST", ui.readUntil("ReturnSerial_", nullptr, 5s)) << agent.log();
    EXPECT_EQ(std::string::npos, (post.answered + get.answered).find("ReturnSerial")) << "nothing answered to HTTP";
    EXPECT_TRUE(recordedRuns(shutdownTool).empty());
    EXPECT_EQ(0u, sim.count("dd 00 00\r"));

    // The same commands from the UI client do run: the checks above could see them.
    ui.send("TileReset\n");
    EXPECT_TRUE(sim.waitForReceived("dd 00 00\r", 10000));
    ui.send("RebootPlay\n");
    EXPECT_TRUE(eventually([&] { return !recordedRuns(shutdownTool).empty(); }, 20s)) << agent.log();
    EXPECT_EQ(std::vector<std::string>{"/r|/f"}, recordedRuns(shutdownTool));

    std::string log = agent.log();
    EXPECT_NE(std::string::npos, log.find("[Perivox] [ERROR]\tUI Server closed a connection that does not speak the UI "
                                          "protocol: POST /RebootPlay HTTP/1.1 \n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("does not speak the UI protocol: GET /RequestSerial?TileReset HTTP/1.1 \n"));
    EXPECT_EQ(std::string::npos, log.find("handleMsginCommUI msg: <POST"));
    size_t reboots = 0;
    for (size_t at = log.find("Reboot Process..."); at != std::string::npos; at = log.find("Reboot Process...", at + 1))
        ++reboots;
    EXPECT_EQ(1u, reboots) << "only the UI client's";
}

// The hidden frame's menu, given as WM_COMMAND to the window "Halvex" (what `vwmsg sendmsg`
// does): "Power On" writes the power command to the line, whose reply the agent takes like any
// reply outside a scan; "Serial Scan" writes nothing.
TEST(HalvexBlackbox, HiddenMenuCommandsReachTheDisplays) {
    DisplaySimulator sim({"--ids", "1"});
    AgentTestInstall install("Serial_Port=" + sim.linkPath() + "\n");
    makeKnownMachine(install);
    Halvex agent(install);
    ASSERT_TRUE(agent.started);
    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();
    // The start-up scan and the self-diagnosis after it take their replies; then the line is free.
    ASSERT_EQ("FinishMNTScan", ui.readUntil("FinishMNTScan", nullptr, 40s)) << agent.log();
    ASSERT_EQ("UpdateDiagnosis", ui.readUntil("UpdateDiagnosis", nullptr, 40s)) << agent.log();

    auto menuCommand = [&](const char* id) {
        platform::ChildProcess send;
        platform::ChildProcess::Options options{"", {{"VITREL_CONFIG", install.configPath}}};
        options.output = platform::ChildStream::Capture;
        auto code = platform::ChildProcess::run(send, {binDir() + "/vwmsg", "sendmsg", "Halvex", "0x0111", id}, options, 10s);
        EXPECT_EQ(0, code.value_or(-1)) << send.output();
        return send.output();
    };
    size_t before = sim.received().size();
    EXPECT_EQ("result 0\n", menuCommand("32774"));
    EXPECT_EQ("result 0\n", menuCommand("32772"));
    EXPECT_TRUE(sim.waitForReceived("ka 01 01\r", 10000));
    EXPECT_EQ("ka 01 01\r", sim.received().substr(before)) << "Serial Scan writes nothing";
    EXPECT_EQ("GC_UUID-TEST|1_a 01 OK01x", ui.readUntil("GC_")) << agent.log();

    ui.send("ExitPerivox\n");
    EXPECT_EQ(std::optional<int>(0), agent.waitExit(20s));
}

TEST(HalvexBlackbox, MissingDatabaseEndsTheAgent) {
    AgentTestInstall install;
    Halvex agent(install);
    ASSERT_TRUE(agent.started);
    EXPECT_EQ(std::optional<int>(1), agent.waitExit(20s));
    std::string log = agent.log();
    EXPECT_NE(std::string::npos, log.find("Serial connection is failed"));
    EXPECT_NE(std::string::npos,
              log.find("[ERROR]\tSQLite DB initialization is failed. Program will be terminated..."));
    EXPECT_FALSE(g_file_test(install.dbPath.c_str(), G_FILE_TEST_EXISTS));
}

namespace {


// A manager on UDP 9761 that answers the search with its address.
constexpr const char* kFakeManager = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('0.0.0.0', 9761))
while True:
    data, peer = s.recvfrom(2048)
    if data == b'SEARCHQKMNT':
        s.sendto(b'SEARCHQKMNT10.77.0.9', peer)
)";

}  // namespace

// The hidden menu's "Broadcast" (SIGUSR1): the search goes to 255.255.255.255:9761 and the
// manager's answer is stored like an announcement.
TEST(HalvexBlackbox, BroadcastSearchStoresTheAnsweringManager) {
    TestNamespace ns({{"link", "set", "lo", "up"},
                      {"link", "add", "veth0", "type", "veth", "peer", "name", "veth1"},
                      {"addr", "add", "10.77.0.1/24", "dev", "veth0"},
                      {"link", "set", "veth0", "up"},
                      {"link", "set", "veth1", "up"},
                      {"route", "add", "default", "dev", "veth0"}});
    if (!ns.made()) GTEST_SKIP() << "needs root and network namespaces";
    AgentTestInstall install;
    install.createDatabase();

    platform::ChildProcess manager;
    ASSERT_TRUE(manager.start(ns.exec({"python3", "-c", kFakeManager})));

    Halvex agent(install, ns.exec({}), nullptr, false);  // its own network: the real ports
    ASSERT_TRUE(agent.started);

    // SIGUSR1 only once the agent catches it (it would end a process that does not).
    auto catchesSIGUSR1 = [&] {
        std::string status = readTextFile("/proc/" + std::to_string(agent.pid()) + "/status");
        size_t at = status.find("SigCgt:\t");
        return at != std::string::npos && (std::stoull(status.substr(at + 8, 16), nullptr, 16) & (1ull << (SIGUSR1 - 1)));
    };
    ASSERT_TRUE(waitUntil(catchesSIGUSR1, 20s));
    // Asked again until the answer is stored (the first signals may come before the view exists).
    bool stored = waitUntil(
        [&] {
            ::kill(agent.pid(), SIGUSR1);
            return install.query("SELECT ip_address FROM manager;") == std::vector<std::string>{"10.77.0.9"};
        },
        30s);
    ::kill(agent.pid(), SIGTERM);
    EXPECT_EQ(std::optional<int>(0), agent.waitExit(20s));
    manager.kill();
    std::string log = agent.log();
    EXPECT_TRUE(stored) << log;
    EXPECT_NE(std::string::npos, log.find("Start Broadcast.."));
    EXPECT_NE(std::string::npos, log.find("[UDPServer] [STATUS] Receive Broadcast Message_10.77.0.9"));
}
