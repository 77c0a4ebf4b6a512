// Halvex applying the player_ui row: a network-card fixture below Sys_Root, recording stand-ins
// for netsh, RunDLL32 and ewfmgr, a UI client that says "PlayerNicChanged" and "PlayerDBUpload",
// and a fake player window for the first-run notice.

#include "FakeWindow.h"
#include "HalvexHarness.h"
#include "RecordingTool.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>

using namespace halvex_test;
using namespace std::chrono_literals;

namespace {

void writeFile(const std::string& path, const std::string& text) {
    g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755);
    std::ofstream(path, std::ios::binary) << text;
}

const char* const kRow =
    "INSERT INTO player_ui (player_id, location, language_idx, orientation, timezone_idx, ip_mode, static_ip_address,"
    " static_subnet, static_gateway, static_dns, connection_mode, manager_ip, group_name, auto_play, description,"
    " ewf_mode, rtc_enable) VALUES ('P1', 'hall', 0, 0, 0, 1, '10.1.2.3', '255.255.255.0', '10.1.2.1', '10.1.2.53',"
    " 0, '', '', 0, '', 1, 0);";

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

struct SettingsInstall {
    AgentTestInstall install;
    SettingsInstall() {
        std::string net = install.root + "/sys/class/net/testnic0/";
        g_mkdir_with_parents((net + "device").c_str(), 0755);
        writeFile(net + "ifindex", "7\n");
        writeFile(net + "address", "00:11:22:33:44:55\n");
        writeFile(install.root + "/sys/class/dmi/id/product_uuid", "4C4C4544-0042-3510-8052-B4C04F565931\n");
        std::ofstream(install.configPath, std::ios::app)
            << "Monitors=1920x1080+0+0\nMedia_Root=" << install.root << "/media\nSerial_Port=" << install.root
            << "/no-port\n";
        install.createDatabase();
        install.createDatabase(kRow);
        writeRecordingTool(install.toolsDir + "/netsh");
        writeRecordingTool(install.toolsDir + "/RunDLL32");
        writeRecordingTool(install.toolsDir + "/ewfmgr");
    }
    std::string tool(const char* name) const { return install.toolsDir + "/" + name; }
    void change(const std::string& assignments) const {
        install.createDatabase("UPDATE player_ui SET " + assignments + ";");
    }
};

}  // namespace

TEST(HalvexSettings, PlayerDBUploadAppliesTheRowAndRunsAgainOnce) {
    SettingsInstall s;
    FakeWindow player(s.install, "ChPlayer_ch01");
    Halvex agent(s.install);
    ASSERT_TRUE(agent.started);

    // Start-up: the stored static address and rotation are applied once, silently for the UI.
    ASSERT_TRUE(eventually([&] { return recordedRuns(s.tool("netsh")).size() == 2; }, 20s)) << agent.log();
    EXPECT_EQ(netshLines("10.1.2.3"), joined(recordedRuns(s.tool("netsh"))));
    ASSERT_TRUE(eventually([&] { return !recordedRuns(s.tool("RunDLL32")).empty(); }, 20s)) << agent.log();
    EXPECT_EQ("NvCpl.dll,dtcfg|rotate|1|0", recordedRuns(s.tool("RunDLL32"))[0]);

    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();
    // First run (no UUID stored): the player hears "QJInitialized" once a UI client is there.
    EXPECT_TRUE(player.waitFor("text=QJInitialized")) << agent.log();
    EXPECT_EQ(std::vector<std::string>{"4C4C4544-0042-3510-8052-B4C04F565931"},
              s.install.query("SELECT uuid FROM player_qj"));
    EXPECT_EQ(std::vector<std::string>{"1.0.0"}, s.install.query("SELECT sw_version FROM player_ui"));

    // The UI takes the network settings over: from now on every IP change is reported.
    ui.send("PlayerNicChanged\n");
    EXPECT_EQ("StartIpSetting", ui.readUntil("StartIpSetting"));
    EXPECT_EQ("EndIpSetting_1", ui.readUntil("EndIpSetting_"));

    // A new static address.
    s.change("static_ip_address = '10.1.2.4'");
    ui.send("PlayerDBUpload\n");
    EXPECT_EQ("StartIpSetting", ui.readUntil("StartIpSetting"));
    EXPECT_EQ("EndIpSetting_1", ui.readUntil("EndIpSetting_"));
    auto runs = recordedRuns(s.tool("netsh"));
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(netshLines("10.1.2.4"), joined({runs.end() - 2, runs.end()}));

    // Requests during a slow netsh: that run ends, then exactly one more pass with the last row.
    writeRecordingTool(s.tool("netsh"), 0, 1.5);
    size_t before = recordedRuns(s.tool("netsh")).size();
    s.change("static_ip_address = '10.1.2.5'");
    ui.send("PlayerDBUpload\n");
    ASSERT_TRUE(eventually([&] { return recordedRuns(s.tool("netsh")).size() > before; }, 20s));
    s.change("static_ip_address = '10.1.2.6'");
    ui.send("PlayerDBUpload\nPlayerDBUpload\n");
    EXPECT_EQ("EndIpSetting_1", ui.readUntil("EndIpSetting_"));
    EXPECT_EQ("EndIpSetting_1", ui.readUntil("EndIpSetting_"));
    EXPECT_EQ("<timeout>", ui.readUntil("StartIpSetting", nullptr, 5s)) << "one re-run, not two";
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
