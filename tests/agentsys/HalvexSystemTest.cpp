// Halvex as a whole with recording tools in its Tools_Dir: the UI's wake-up and clock commands
// reach Dormix and tzutil with the exact parameters, refused input reaches no tool, and a clock
// request with an impossible date never touches the clock.

#include "AgentTestSupport.h"
#include "HalvexHarness.h"
#include "RecordingTool.h"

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

}  // namespace
