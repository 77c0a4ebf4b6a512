// Halvex as a whole: the real program with a display-set simulator on a pseudo-terminal, a
// settings database made from the installer's schema, a UI client on 127.0.0.1 and discovery
// datagrams to 127.0.0.1. The agent's ports 6951 and 6950 are moved to free ones (test-only
// environment), so that runs of other builds on this machine never meet it; the broadcast test
// runs the agent on the real ports inside a network namespace of its own.

#include "AgentTestSupport.h"
#include "DisplaySimulator.h"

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

namespace {

using namespace std::chrono_literals;

std::string binDir() {
    const char* dir = std::getenv("VITREL_BIN_DIR");
    return dir ? dir : ".";
}

// A port that nothing on this machine uses right now (tests run side by side, also across builds).
int freePort(int type) {
    int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

// A UI client that reads whole lines.
class UIClient {
public:
    // Connects once the agent's UI server listens (it starts after its delay).
    explicit UIClient(int port) : m_port(port) {}
    bool connectWithin(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(m_port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            ::close(m_socket);
            m_socket = -1;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    ~UIClient() { close(); }
    void close() {
        if (m_socket >= 0) ::close(m_socket);
        m_socket = -1;
        m_pending.clear();
    }
    void send(const std::string& text) { ASSERT_EQ(static_cast<ssize_t>(text.size()), ::send(m_socket, text.data(), text.size(), MSG_NOSIGNAL)); }
    // The next line (without "\n"), or "<timeout>".
    std::string readLine(std::chrono::milliseconds limit = 20s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "<timeout>";
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (n <= 0) return "<closed>";
            m_pending.append(buffer, static_cast<size_t>(n));
        }
    }
    // Reads lines until one starts with `prefix`; the lines before it go to `skipped`.
    std::string readUntil(const std::string& prefix, std::vector<std::string>* skipped = nullptr,
                          std::chrono::milliseconds limit = 30s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "<timeout>";
            std::string line = readLine(left);
            if (line == "<timeout>" || line == "<closed>" || line.rfind(prefix, 0) == 0) return line;
            if (skipped) skipped->push_back(line);
        }
    }

private:
    int m_port;
    int m_socket = -1;
    std::string m_pending;
};

// The agent under test; its log goes to a file (a pipe nobody reads while it runs would fill up
// and stall the agent's logging threads).
class Halvex {
public:
    // Test ports for the UI server and discovery; 0: the agent's own (6951, 6950).
    int uiPort = freePort(SOCK_STREAM);
    int discoveryPort = freePort(SOCK_DGRAM);

    explicit Halvex(const AgentTestInstall& install, const std::vector<std::string>& prefix = {},
                    const char* uiServerDelayMs = "200", bool testPorts = true) {
        static int counter = 0;
        m_logPath = install.root + "/halvex-" + std::to_string(++counter) + ".log";
        std::vector<std::string> argv = prefix;
        argv.push_back(binDir() + "/Halvex");
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env = {"VITREL_CONFIG=" + install.configPath};
        if (uiServerDelayMs) env.push_back(std::string("VITREL_TEST_UI_SERVER_DELAY_MS=") + uiServerDelayMs);
        if (testPorts) {
            env.push_back("VITREL_TEST_UI_SERVER_PORT=" + std::to_string(uiPort));
            env.push_back("VITREL_TEST_DISCOVERY_PORT=" + std::to_string(discoveryPort));
        } else {
            uiPort = 6951;
            discoveryPort = 6950;
        }
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VITREL_CONFIG=", 14) != 0 && std::strncmp(*e, "VITREL_TEST_", 12) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        started = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Halvex() {
        if (m_pid > 0 && !m_exit) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_exit) {
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(10ms);
        }
        return m_exit;
    }
    std::string log() const { return readTextFile(m_logPath); }
    bool started = false;

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit;
    std::string m_logPath;
};

void sendDatagram(const std::string& text, int port) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(s);
}

template <typename F>
bool waitUntil(F condition, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

TEST(HalvexBlackbox, DisplaysUiCommandsAndDiscovery) {
    DisplaySimulator sim({"--ids", "1,2"});
    AgentTestInstall install("Serial_Port=" + sim.linkPath() + "\n");
    install.createDatabase();
    install.createDatabase("INSERT INTO player_qj (uuid) VALUES ('UUID-TEST');");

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

    ui.send("RequestSerial\n");
    EXPECT_EQ("ReturnSerial_UUID-TEST_", ui.readUntil("ReturnSerial_"));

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
    EXPECT_EQ("ReturnSerial_UUID-TEST_", ui.readUntil("ReturnSerial_"));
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

// A network namespace of the test's own (root only): the broadcast never reaches a real network.
class TestNamespace {
public:
    TestNamespace() : m_name("halvextest" + std::to_string(::getpid())) {
        if (::geteuid() != 0) return;
        if (!run({"ip", "netns", "add", m_name})) return;
        m_made = run({"ip", "-n", m_name, "link", "set", "lo", "up"}) &&
                 run({"ip", "-n", m_name, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"}) &&
                 run({"ip", "-n", m_name, "addr", "add", "10.77.0.1/24", "dev", "veth0"}) &&
                 run({"ip", "-n", m_name, "link", "set", "veth0", "up"}) &&
                 run({"ip", "-n", m_name, "link", "set", "veth1", "up"}) &&
                 run({"ip", "-n", m_name, "route", "add", "default", "dev", "veth0"});
    }
    ~TestNamespace() {
        if (::geteuid() == 0) run({"ip", "netns", "del", m_name});
    }
    bool made() const { return m_made; }
    std::vector<std::string> exec(const std::vector<std::string>& argv) const {
        std::vector<std::string> all = {"ip", "netns", "exec", m_name};
        all.insert(all.end(), argv.begin(), argv.end());
        return all;
    }

private:
    static bool run(const std::vector<std::string>& argv) {
        platform::ChildProcess child;
        platform::ChildProcess::Options options;
        options.output = platform::ChildStream::Discard;
        options.errors = platform::ChildStream::Discard;
        return platform::ChildProcess::run(child, argv, options, 10s) == std::optional<int>(0);
    }
    std::string m_name;
    bool m_made = false;
};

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
    TestNamespace ns;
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
