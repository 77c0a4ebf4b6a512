// Halvex applying the player_ui row: a network-card fixture below Sys_Root, recording stand-ins
// for netsh, RunDLL32 and ewfmgr, a UI client that says "PlayerNicChanged" and "PlayerDBUpload",
// and a fake player window for the first-run notice.

#include "FakeWindow.h"
#include "HalvexHarness.h"
#include "RecordingTool.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>

#include <sched.h>

using namespace halvex_test;
using namespace std::chrono_literals;

namespace {

void writeFile(const std::string& path, const std::string& text) {
    g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755);
    std::ofstream(path, std::ios::binary) << text;
}

const char* const kRow =
    "UPDATE player_ui SET player_id = 'P1', orientation = 0, timezone_idx = 0, ip_mode = 1,"
    " static_ip_address = '10.1.2.3', static_subnet = '255.255.255.0', static_gateway = '10.1.2.1',"
    " static_dns = '10.1.2.53', connection_mode = 0, manager_ip = '', ewf_mode = 1, rtc_enable = 0;";

std::string netshLines(const std::string& address) {
    return "interface|ip|set|address|name=testnic0|source=static|addr=" + address +
           "|mask=255.255.255.0|gateway=10.1.2.1|gwmetric=1\n"
           "interface|ip|set|dns|name=testnic0|source=static|addr=10.1.2.53\n";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// The calling thread's sockets are made in another network namespace while this lives.
class EnterNamespace {
public:
    explicit EnterNamespace(const std::string& name) {
        m_own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        entered = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) ::close(target);
    }
    ~EnterNamespace() {
        if (entered) ::setns(m_own, CLONE_NEWNET);
        if (m_own >= 0) ::close(m_own);
    }
    bool entered = false;

private:
    int m_own = -1;
};

struct SettingsInstall {
    AgentTestInstall install;
    SettingsInstall() {
        std::string net = install.root + "/sys/class/net/testnic0/";
        g_mkdir_with_parents((net + "device").c_str(), 0755);
        writeFile(net + "ifindex", "7\n");
        writeFile(net + "address", "00:11:22:33:44:55\n");
        writeFile(net + "carrier", "1\n");
        writeFile(install.root + "/etc/resolv.conf", "nameserver 10.1.2.53\n");
        writeFile(install.root + "/sys/class/dmi/id/product_uuid", "4C4C4544-0042-3510-8052-B4C04F565931\n");
        std::ofstream(install.configPath, std::ios::app)
            << "Monitors=1920x1080+0+0\nMedia_Root=" << install.root << "/media\nSerial_Port=" << install.root
            << "/no-port\n";
        install.createDatabase();
        install.createDatabase(kRow);
        writeNetsh();
        writeRecordingTool(install.toolsDir + "/RunDLL32");
        writeRecordingTool(install.toolsDir + "/ewfmgr");
    }
    // Records like the other stand-ins and really sets the card's address in the agent's
    // namespace, as netsh would.
    void writeNetsh(double sleepSeconds = 0) const {
        std::string program = install.toolsDir + "/netsh";
        writeRecordingTool(program, 0, sleepSeconds, true);
        std::string script = readTextFile(program);
        std::string action =
            "for a in \"$@\"; do case \"$a\" in addr=*) new=\"${a#addr=}\";; esac; done\n"
            "if [ \"$4\" = address ] && [ -n \"$new\" ]; then ip addr flush dev testnic0 && "
            "ip addr add \"$new/24\" dev testnic0 && ip route replace default via 10.1.2.1 dev testnic0; fi\n";
        script.insert(script.find("exit "), action);
        std::ofstream(program) << script;
    }
    std::string tool(const char* name) const { return install.toolsDir + "/" + name; }
    // As the UI does it: the agent may hold the database for a moment.
    void change(const std::string& assignments) const {
        for (int attempt = 0;; ++attempt) {
            try {
                install.createDatabase("UPDATE player_ui SET " + assignments + ";");
                return;
            } catch (const std::exception&) {
                if (attempt == 100) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
};

}  // namespace

TEST(HalvexSettings, PlayerDBUploadAppliesTheRowAndRunsAgainOnce) {
    // The agent's network: one card with the stored static address, in a namespace of its own.
    TestNamespace ns({{"link", "set", "lo", "up"},
                      {"link", "add", "testnic0", "type", "veth", "peer", "name", "testpeer0"},
                      {"addr", "add", "10.1.2.3/24", "dev", "testnic0"},
                      {"link", "set", "testnic0", "up"},
                      {"addr", "add", "10.1.2.1/24", "dev", "testpeer0"},
                      {"link", "set", "testpeer0", "up"},
                      {"route", "add", "default", "via", "10.1.2.1", "dev", "testnic0"}});
    if (!ns.made()) GTEST_SKIP() << "needs root and network namespaces";
    SettingsInstall s;
    FakeWindow player(s.install, "ChPlayer_ch01");
    Halvex agent(s.install, ns.exec({}));
    ASSERT_TRUE(agent.started);
    EnterNamespace inside(ns.name());
    ASSERT_TRUE(inside.entered);

    // Start-up: the card's static address is the stored one, so nothing needs to run; the
    // stored rotation is applied once.
    ASSERT_TRUE(eventually([&] { return !recordedRuns(s.tool("RunDLL32")).empty(); }, 20s)) << agent.log();
    EXPECT_EQ("NvCpl.dll,dtcfg|rotate|1|0", recordedRuns(s.tool("RunDLL32"))[0]);
    EXPECT_TRUE(recordedRuns(s.tool("netsh")).empty());

    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();
    // First run (no UUID stored): the player hears "QJInitialized" once a UI client is there.
    EXPECT_TRUE(player.waitFor("text=QJInitialized")) << agent.log();
    EXPECT_EQ(std::vector<std::string>{"4C4C4544-0042-3510-8052-B4C04F565931"},
              s.install.query("SELECT uuid FROM player_qj"));
    EXPECT_EQ(std::vector<std::string>{"1.0.0"}, s.install.query("SELECT sw_version FROM player_ui"));

    // The UI takes the network settings over: from now on every IP change is reported. The
    // address holds and the gateway answers: 15.
    ui.send("PlayerNicChanged\n");
    EXPECT_EQ("StartIpSetting", ui.readUntil("StartIpSetting", nullptr, 60s));
    EXPECT_EQ("EndIpSetting_15", ui.readUntil("EndIpSetting_", nullptr, 60s));

    // A new static address.
    s.change("static_ip_address = '10.1.2.4'");
    ui.send("PlayerDBUpload\n");
    EXPECT_EQ("StartIpSetting", ui.readUntil("StartIpSetting"));
    EXPECT_EQ("EndIpSetting_15", ui.readUntil("EndIpSetting_"));
    auto runs = recordedRuns(s.tool("netsh"));
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(netshLines("10.1.2.4"), joined({runs.end() - 2, runs.end()}));

    // Requests during a slow netsh: that run ends, then exactly one more pass with the last row.
    s.writeNetsh(1.5);
    size_t before = recordedRuns(s.tool("netsh")).size();
    // IP threads started and ended so far, from one reading of the log.
    auto ipThreads = [&] {
        std::string log = agent.log();
        auto count = [&](const std::string& text) {
            size_t n = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
            return n;
        };
        return std::make_pair(count("AfxBeginThread(Thread_applyIpSetting, NULL)"),
                              count("[STATUS]\tThread_applyIpSetting: Exit"));
    };
    // Every IP thread started so far has ended (its exit line follows its last UI line).
    auto settled = [&] {
        auto [started, ended] = ipThreads();
        return started == ended;
    };
    ASSERT_TRUE(eventually(settled, 20s)) << agent.log();
    size_t startedBefore = ipThreads().first;
    s.change("static_ip_address = '10.1.2.5'");
    ui.send("PlayerDBUpload\n");
    ASSERT_TRUE(eventually([&] { return recordedRuns(s.tool("netsh")).size() > before; }, 20s));
    s.change("static_ip_address = '10.1.2.6'");
    ui.send("PlayerDBUpload\nPlayerDBUpload\n");
    // (The first run is judged against the newer row already, so its code is not the point.)
    EXPECT_EQ(0u, ui.readUntil("EndIpSetting_").rfind("EndIpSetting_", 0));
    EXPECT_EQ("EndIpSetting_15", ui.readUntil("EndIpSetting_"));
    // A thread asks for its re-run before it logs its exit: once every IP thread started has
    // logged its own, no further one can come from these requests.
    ASSERT_TRUE(eventually([&] {
        auto [started, ended] = ipThreads();
        return started == ended && started >= startedBefore + 2;
    }, 20s)) << agent.log();
    EXPECT_EQ(startedBefore + 2, ipThreads().first) << "one re-run, not two";
    runs = recordedRuns(s.tool("netsh"));
    EXPECT_EQ(netshLines("10.1.2.5") + netshLines("10.1.2.6"), joined({runs.begin() + static_cast<long>(before), runs.end()}));

    // DHCP: the mode is applied and reported (the card has no lease, so no tool needs to run).
    s.change("ip_mode = 0");
    ui.send("PlayerDBUpload\n");
    EXPECT_EQ("EndIpSetting_3", ui.readUntil("EndIpSetting_"));

    // A half turn keeps the screen size: the settings thread itself reports it.
    s.change("orientation = 2");
    ui.send("PlayerDBUpload\n");
    EXPECT_EQ("ResolutionChanged", ui.readUntil("ResolutionChanged"));
    ASSERT_TRUE(eventually([&] { return recordedRuns(s.tool("RunDLL32")).size() >= 2; }, 10s));
    EXPECT_EQ("NvCpl.dll,dtcfg|rotate|1|180", recordedRuns(s.tool("RunDLL32")).back());

    // The write filter.
    s.change("ewf_mode = 0");
    ui.send("PlayerDBUpload\n");
    EXPECT_EQ("StartEwfSetting", ui.readUntil("StartEwfSetting"));
    EXPECT_EQ("EndEwfSetting", ui.readUntil("EndEwfSetting"));
    auto ewf = recordedRuns(s.tool("ewfmgr"));
    EXPECT_TRUE(std::any_of(ewf.begin(), ewf.end(), [](const std::string& r) { return r.rfind("C:|-", 0) == 0; }))
        << joined(ewf);

    EXPECT_EQ(1, player.count("text=QJInitialized"));
    ::kill(agent.pid(), SIGTERM);
    EXPECT_EQ(0, agent.waitExit(30s).value_or(-1)) << agent.log();
}
