// Halvex as a whole with recording tools in its Tools_Dir: the UI's wake-up and clock commands
// reach Dormix and tzutil with the exact parameters, refused input reaches no tool, and a clock
// request with an impossible date never touches the clock. The settings that the agent writes
// back (time zone, rotation) survive a locked database and are written once, not on every pass.

#include "AgentTestSupport.h"
#include "DatabaseHolder.h"
#include "HalvexHarness.h"
#include "RecordingTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

using namespace halvex_test;

namespace {

TEST(HalvexSystem, WakeUpAndClockCommandsReachTheTools) {
    AgentTestInstall install("Serial_Port=/nonexistent/vitrel-test-port\nEC_Device=/nonexistent/vitrel-test-ec\n");
    install.createDatabase();
    for (const char* name : {"Dormix", "tzutil", "taskkill"}) writeRecordingTool(install.toolsDir + "/" + name);
    std::string dormix = install.toolsDir + "/Dormix", tzutil = install.toolsDir + "/tzutil";

    Halvex agent(install);
    ASSERT_TRUE(agent.started);
    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();

    // Wake at 7:05; a time out of range and a malformed one are refused; then off again.
    ui.send("SETRTCTIMER_1_7:05\n");
    ui.send("SETRTCTIMER_1_25:00\n");
    ui.send("SETRTCTIMER_1_7:05;reboot\n");
    ui.send("SETRTCTIMER_0\n");
    EXPECT_TRUE(eventually([&] { return recordedRuns(dormix).size() >= 2; }, 20s)) << agent.log();
    EXPECT_EQ((std::vector<std::string>{"-enable|07:05", "-disable"}), recordedRuns(dormix));

    // Month 13: the clock is left alone; the time zone (index 4) is still set and stored.
    ui.send("MT_1_4_2015_13_30_23_59_58\n");
    EXPECT_TRUE(eventually([&] { return !recordedRuns(tzutil).empty(); }, 20s)) << agent.log();
    EXPECT_EQ(std::vector<std::string>{"/s|Pacific Standard Time"}, recordedRuns(tzutil));
    EXPECT_TRUE(eventually([&] { return install.query("SELECT timezone_idx FROM player_ui;") == std::vector<std::string>{"4"}; }));
    // An index outside the table reaches no tool.
    ui.send("MT_1_95_2015_13_30_23_59_58\n");
    EXPECT_TRUE(eventually([&] { return agent.log().find("[ERROR]\tchangeTimezone is failed") != std::string::npos; }, 20s));
    EXPECT_EQ(1u, recordedRuns(tzutil).size());

    ui.send("ExitPerivox\n");
    EXPECT_EQ(std::optional<int>(0), agent.waitExit(20s));
    std::string log = agent.log();
    EXPECT_NE(std::string::npos, log.find("[ERROR] changeRTCsetting: The command line is incorrect: hour input is incorrect"));
    EXPECT_NE(std::string::npos, log.find("[ERROR] changeRTCsetting: The command line is incorrect: minute input is incorrect"));
    EXPECT_NE(std::string::npos, log.find("[CHECK]\tTMZ: 4, SYSTEMTIME: 2015/13/30 23:59:58"));
    EXPECT_NE(std::string::npos, log.find("[ERROR]\tSetSystemTime is failed. Error code is 22"));
    EXPECT_NE(std::string::npos, log.find("[CHECK]\tchangeTimezone is succeeded: timezone is 4"));
}

// Every value written to a player_ui column, in order (a trigger of the test's database).
void recordWrites(const AgentTestInstall& install, const std::string& column) {
    install.createDatabase("CREATE TABLE " + column + "_writes (n INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
                           "CREATE TRIGGER " + column + "_written AFTER UPDATE OF " + column + " ON player_ui "
                           "BEGIN INSERT INTO " + column + "_writes (v) VALUES (NEW." + column + "); END;");
}

std::vector<std::string> writes(const AgentTestInstall& install, const std::string& column) {
    return install.query("SELECT v FROM " + column + "_writes ORDER BY n;");
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The UI's "MT" arrives while another program keeps the database locked for about 5 s: the index
// is written once the lock goes, and it is the applied one, so the zone change that the time-zone
// tool causes (seen as a time change) writes nothing more.
TEST(HalvexSystem, TimeZoneIndexOutlastsALockedDatabase) {
    AgentTestInstall install("Serial_Port=/nonexistent/vitrel-test-port\nEC_Device=/nonexistent/vitrel-test-ec\n");
    install.createDatabase();
    install.createDatabase("UPDATE player_ui SET timezone_idx = 0;");
    recordWrites(install, "timezone_idx");
    // The system's zone is Eastern (index 15); the tzutil stand-in sets the zone as the real one does.
    g_mkdir_with_parents((install.root + "/etc").c_str(), 0755);
    ASSERT_EQ(0, ::symlink("/usr/share/zoneinfo/America/New_York", (install.root + "/etc/localtime").c_str()));
    std::string tzutil = install.toolsDir + "/tzutil";
    std::ofstream(tzutil) << "#!/bin/sh\n"
                             "printf '%s|%s\\n' \"$1\" \"$2\" >> \"$0.log\"\n"
                             "[ \"$2\" = \"Pacific Standard Time\" ] || exit 1\n"
                             "ln -sfn /usr/share/zoneinfo/America/Los_Angeles '" << install.root << "/etc/localtime'\n";
    ::chmod(tzutil.c_str(), 0755);
    writeRecordingTool(install.toolsDir + "/taskkill");

    Halvex agent(install);
    ASSERT_TRUE(agent.started);
    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();
    ASSERT_TRUE(eventually([&] { return writes(install, "timezone_idx") == std::vector<std::string>{"15"}; }, 20s))
        << agent.log();

    {
        DatabaseHolder holder(install.dbPath);
        ASSERT_TRUE(holder.held);
        ui.send("MT_1_4_2015_13_30_23_59_58\n");  // month 13: the clock is left alone
        // About 5 s of attempts, each failing on the lock.
        EXPECT_TRUE(eventually(
            [&] { return occurrences(agent.log(), "[ERROR]\tUpdateTimezoneToSQLite() operation failed") >= 4; }, 20s))
            << agent.log();
    }
    EXPECT_TRUE(eventually([&] { return writes(install, "timezone_idx") == std::vector<std::string>{"15", "4"}; }, 20s))
        << agent.log();
    EXPECT_EQ(std::vector<std::string>{"4"}, install.query("SELECT timezone_idx FROM player_ui;"));

    // A second request: its job runs after the time change of the first, which wrote nothing.
    ui.send("MT_1_4_2015_13_30_23_59_58\n");
    ASSERT_TRUE(eventually([&] { return recordedRuns(install.toolsDir + "/taskkill").size() >= 2; }, 20s)) << agent.log();
    EXPECT_EQ((std::vector<std::string>{"15", "4", "4"}), writes(install, "timezone_idx")) << agent.log();
    EXPECT_EQ((std::vector<std::string>{"/s|Pacific Standard Time", "/s|Pacific Standard Time"}), recordedRuns(tzutil));

    ui.send("ExitPerivox\n");
    EXPECT_EQ(std::optional<int>(0), agent.waitExit(20s));
}

// The UI asks for a quarter turn that the rotation tool refuses: the inventory finds the screen
// unturned and writes that back once, not on every pass.
TEST(HalvexSystem, RefusedRotationIsWrittenBackOnce) {
    AgentTestInstall install("Serial_Port=/nonexistent/vitrel-test-port\nEC_Device=/nonexistent/vitrel-test-ec\n"
                             "Monitors=1920x1080+0+0\n");
    install.createDatabase();
    install.createDatabase("UPDATE player_ui SET orientation = 1;");
    recordWrites(install, "orientation");
    writeRecordingTool(install.toolsDir + "/RunDLL32", 1);

    Halvex agent(install);
    ASSERT_TRUE(agent.started);
    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();
    ASSERT_TRUE(eventually([&] { return !recordedRuns(install.toolsDir + "/RunDLL32").empty(); }, 20s)) << agent.log();
    EXPECT_EQ("NvCpl.dll,dtcfg|rotate|1|90", recordedRuns(install.toolsDir + "/RunDLL32")[0]);
    ASSERT_TRUE(eventually([&] { return writes(install, "orientation") == std::vector<std::string>{"0"}; }, 20s))
        << agent.log();
    EXPECT_EQ("ResolutionChanged", ui.readUntil("ResolutionChanged"));

    // Two more inventory passes, each seen by the free space it writes: a file in the data folder
    // changes it. The second can only start once the first has ended.
    auto nextInventoryPass = [&](int n) {
        std::string freeBefore = install.query("SELECT storage_free FROM player_qj;").at(0);
        std::string filler = install.dataDir + "/filler" + std::to_string(n);
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::string block(1 << 20, 'x');
        for (int i = 0; i < 4; ++i) ASSERT_EQ(static_cast<ssize_t>(block.size()), ::write(fd, block.data(), block.size()));
        ::fsync(fd);
        ::close(fd);
        ASSERT_TRUE(eventually([&] { return install.query("SELECT storage_free FROM player_qj;").at(0) != freeBefore; }, 20s))
            << agent.log();
    };
    nextInventoryPass(1);
    nextInventoryPass(2);
    EXPECT_EQ(std::vector<std::string>{"0"}, writes(install, "orientation")) << agent.log();
    int announcedAgain = 0;
    for (std::string line; (line = ui.readLine(200ms)) != "<timeout>" && line != "<closed>";)
        announcedAgain += line == "ResolutionChanged";
    EXPECT_EQ(0, announcedAgain);

    ui.send("ExitPerivox\n");
    EXPECT_EQ(std::optional<int>(0), agent.waitExit(20s));
}

}  // namespace
