// Halvex with fake launcher and player windows (vwmsg), recording stand-ins for the power tool
// and the updater, a temporary media folder for USB drives and a UI client.

#include "DisplaySimulator.h"
#include "FakeWindow.h"
#include "HalvexHarness.h"
#include "RecordingTool.h"

#include <platform/ChildProcess.h>

#include "control/DisplayProtocol.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

using namespace halvex_test;
using namespace std::chrono_literals;

namespace {

void writeFile(const std::string& path, const std::string& text) {
    g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755);
    std::ofstream(path, std::ios::binary) << text;
}

struct MessagingInstall {
    AgentTestInstall install;
    std::string mediaRoot, tempDir, updateDir;
    MessagingInstall() {
        mediaRoot = install.root + "/media";
        tempDir = install.root + "/Temp";
        updateDir = install.dataDir + "/Update/";
        g_mkdir_with_parents(mediaRoot.c_str(), 0755);
        g_mkdir_with_parents(updateDir.c_str(), 0755);
        std::ofstream(install.configPath, std::ios::app)
            << "Media_Root=" << mediaRoot << "\nTemp_Dir=" << tempDir << "\nSerial_Port=" << install.root << "/no-port\n";
        install.createDatabase();
        install.createDatabase("INSERT INTO player_qj (uuid) VALUES ('4C4C4544-0042');");
        writeRecordingTool(install.toolsDir + "/shutdown");
        writeRecordingTool(install.toolsDir + "/taskkill");
        writeRecordingTool(install.workDir + "/Refitor");
        writeFile(install.root + "/sys/class/dmi/id/product_uuid", std::string(kUuid) + "\n");
    }
    static constexpr const char* kUuid = "4C4C4544-0042-3510-8052-B4C04F565931";
    // A drive appears at once, with its content (as a mount does).
    void plugDrive(const std::string& name, const std::vector<std::string>& files) {
        std::string staging = install.root + "/staging-" + name;
        for (const std::string& file : files) writeFile(staging + "/" + file, "content of " + file);
        ASSERT_EQ(0, std::rename(staging.c_str(), (mediaRoot + "/" + name).c_str()));
    }
    void unplugDrive(const std::string& name) {
        std::string gone = install.root + "/gone-" + name;
        ASSERT_EQ(0, std::rename((mediaRoot + "/" + name).c_str(), gone.c_str()));
    }
};

}  // namespace

TEST(HalvexMessaging, HeartbeatsDrivesUpdatesAndPower) {
    MessagingInstall m;
    FakeWindow launcher(m.install, "VitrelPlayerLauncher");
    FakeWindow player(m.install, "ChPlayer_ch01");
    Halvex agent(m.install, {}, "200", true, {"VITREL_TEST_HEARTBEAT_MS=300"});
    ASSERT_TRUE(agent.started);
    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();

    // Heartbeats: WM_AGENT_HEARTBEAT (1124) with WD_AGENT (22), posted.
    EXPECT_TRUE(launcher.waitFor("POST msg=1124 wParam=22 ", 3)) << launcher.received() << agent.log();

    // A USB drive with an auto-play canvas: reported, copied into the data folder, handed to the player.
    m.plugDrive("STICK", {"AutoPlay/ExportCanvas.cts", "AutoPlay/media/a.png"});
    EXPECT_EQ("AutoPlay_E", ui.readUntil("AutoPlay_", nullptr, 20s)) << agent.log();
    std::string add = "text=Add " + m.install.dataDir + "/AutoPlay/ExportCanvas.cts";
    EXPECT_TRUE(player.waitFor(add)) << player.received() << agent.log();
    EXPECT_EQ("content of AutoPlay/media/a.png", readTextFile(m.install.dataDir + "/AutoPlay/media/a.png"));
    // Another drive without auto-play content, then both go.
    m.plugDrive("DATA", {"notes.txt"});
    EXPECT_EQ("AddStorage_F", ui.readUntil("AddStorage_", nullptr, 20s));
    m.unplugDrive("STICK");
    EXPECT_EQ("RemoveStorage_E", ui.readUntil("RemoveStorage_", nullptr, 20s));
    EXPECT_TRUE(player.waitFor("text=Remove E:")) << player.received();
    m.unplugDrive("DATA");
    EXPECT_EQ("RemoveStorage_F", ui.readUntil("RemoveStorage_", nullptr, 20s));

    // Update requests: a name that leaves the Update folder starts nothing; a good one starts
    // the updater copy in Temp_Dir with "/u", the installer and the manager address.
    writeFile(m.updateDir + "VitrelPlayer_2.0.exe", "installer");
    writeFile(m.install.root + "/data/VitrelPlayer_evil.exe", "installer");
    ui.send("UPDATEFINISH_exe_../VitrelPlayer_evil.exe\n");
    ui.send("UPDATEFINISH_EXE_VitrelPlayer_2.0.exe\n");
    std::string copy = m.tempDir + "/Refitor";
    ASSERT_TRUE(eventually([&] { return !recordedRuns(copy).empty(); }, 20s)) << agent.log();
    EXPECT_EQ((std::vector<std::string>{"/u|" + m.updateDir + "VitrelPlayer_2.0.exe|"}), recordedRuns(copy));

    // Screen capture: the UI asks, the player is told, the player answers when its picture is
    // written; the agent re-encodes it under the UUID's name and tells the UI where to fetch it.
    ui.send("REMOTECAPTURE\n");
    EXPECT_TRUE(player.waitFor("text=CaptureOverlay")) << agent.log();
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 32);
    gdk_pixbuf_fill(picture, 0xff000000);
    ASSERT_TRUE(gdk_pixbuf_save(picture, (m.install.workDir + "/ScreenCapture.jpg").c_str(), "jpeg", nullptr, nullptr));
    g_object_unref(picture);
    {
        platform::ChildProcess send;
        auto code = platform::ChildProcess::run(
            send, {binDir() + "/vwmsg", "send", "Halvex", "AckCaptureOverlay", "--dwdata", "2"},
            platform::ChildProcess::Options{"", {{"VITREL_CONFIG", m.install.configPath}}}, 10s);
        EXPECT_EQ(0, code.value_or(-1));
    }
    EXPECT_EQ(0u, ui.readUntil("FileFromClient_").rfind("FileFromClient_", 0)) << agent.log();
    std::string refined = m.install.workDir + "/" + MessagingInstall::kUuid + ".jpg";
    GdkPixbuf* result = gdk_pixbuf_new_from_file(refined.c_str(), nullptr);
    ASSERT_NE(nullptr, result) << agent.log();
    EXPECT_EQ(64, gdk_pixbuf_get_width(result));
    g_object_unref(result);

    // Power: the tool's request, then WM_SHUTDOWN (1125) to the launcher; a refused request
    // sends no WM_SHUTDOWN.
    ui.send("PowerOffPlay\n");
    EXPECT_TRUE(launcher.waitFor("POST msg=1125 wParam=0 lParam=0")) << agent.log();
    EXPECT_EQ((std::vector<std::string>{"/s|/f"}), recordedRuns(m.install.toolsDir + "/shutdown"));
    writeRecordingTool(m.install.toolsDir + "/shutdown", 1);
    ui.send("RebootPlay\n");
    ASSERT_TRUE(eventually([&] { return recordedRuns(m.install.toolsDir + "/shutdown").size() == 2; }, 20s));
    EXPECT_EQ("/r|/f", recordedRuns(m.install.toolsDir + "/shutdown")[1]);
    ASSERT_TRUE(eventually([&] { return agent.log().find("WM_SHUTDOWN msg. is not sent") != std::string::npos; }, 10s));
    EXPECT_EQ(1, launcher.count("msg=1125"));

    // A display change: the channel manager is asked for work ("RqAnySched", dwData 0).
    {
        FakeWindow channelManager(m.install, "Channel_Manager");
        platform::ChildProcess send;
        auto code = platform::ChildProcess::run(send, {binDir() + "/vwmsg", "post", "Halvex", "126"},
                                                platform::ChildProcess::Options{"", {{"VITREL_CONFIG", m.install.configPath}}}, 10s);
        EXPECT_EQ(0, code.value_or(-1));
        EXPECT_TRUE(channelManager.waitFor("SEND msg=74 wParam=0 lParam=0 dwData=0 cbData=11 text=RqAnySched"))
            << channelManager.received() << agent.log();
    }

    // Texts of the players to "Halvex" that the agent does not act on.
    for (const char* text : {"Howru", "AckCaptureOverlay ", "x3Doff"}) {
        platform::ChildProcess send;
        auto code = platform::ChildProcess::run(
            send, {binDir() + "/vwmsg", "send", "Halvex", text, "--dwdata", "2"},
            platform::ChildProcess::Options{"", {{"VITREL_CONFIG", m.install.configPath}}}, 10s);
        EXPECT_EQ(0, code.value_or(-1)) << text;
    }
    std::string log = agent.log();
    std::string::size_type first = log.find("Receive Msg from Lumora");
    EXPECT_EQ(std::string::npos, log.find("Receive Msg from Lumora", first + 1)) << "only the exact text is the capture's answer";

    ::kill(agent.pid(), SIGTERM);
    EXPECT_EQ(0, agent.waitExit(20s).value_or(-1)) << agent.log();
}

// "3Don <mode>" and "3Doff" from a player become the display's 3D command on the serial line;
// other texts beginning differently do nothing.
TEST(HalvexMessaging, PlayerTextsSwitch3D) {
    DisplaySimulator sim({"--ids", "1"});
    AgentTestInstall install("Serial_Port=" + sim.linkPath() + "\nMedia_Root=/nonexistent\n");
    install.createDatabase();
    Halvex agent(install);
    ASSERT_TRUE(agent.started);
    auto sendToAgent = [&](const std::string& text) {
        platform::ChildProcess send;
        return platform::ChildProcess::run(send, {binDir() + "/vwmsg", "send", "Halvex", text, "--dwdata", "2"},
                                           platform::ChildProcess::Options{"", {{"VITREL_CONFIG", install.configPath}}}, 10s);
    };
    ASSERT_TRUE(eventually([&] { return sendToAgent("Howru").value_or(-1) == 0; }, 20s)) << agent.log();
    struct Case { const char* text; std::string command; };
    for (const Case& c : {Case{"3Don SS RL", threeDCommand(1, 1, 0)}, Case{"3Don TD LR", threeDCommand(1, 0, 1)},
                          Case{"3Doff", threeDCommand(0, 1, 1)}}) {
        EXPECT_EQ(0, sendToAgent(c.text).value_or(-1));
        EXPECT_TRUE(sim.waitForReceived(c.command, 10000)) << c.text << " " << sim.received();
    }
    ::kill(agent.pid(), SIGTERM);
    EXPECT_EQ(0, agent.waitExit(20s).value_or(-1)) << agent.log();
}
