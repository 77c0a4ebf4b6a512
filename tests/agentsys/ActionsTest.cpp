// The system actions against recording tools in a temporary Tools_Dir: the exact command texts,
// the checks that run before any tool, the judging of exit codes, and the RTC wake-up.

#include "SystemTestSupport.h"

#include "RecordingTool.h"
#include "system/RtcWakeup.h"

#include <ctime>

namespace {

// Checks the system settings by the exact command lines they hand to netsh, tzutil, RunDLL32,
// ewfmgr and Dormix, and by what they return when a value is bad or a tool fails, hangs or is
// missing. The fixture describes one static card in a fake network and gives CSystemSetting a fake
// clock; wantStatic() puts the wanted address into the live UI info, and the change functions
// compare it with the card as last read. After a test alters the fake network it must call
// refreshNetworkCards(), or the old state is still used. Logs grow from run to run, so tests
// remove them between steps.
class Actions : public SystemFixture {
protected:
    void SetUp() override {
        // Has to come first: info, network, install and root, used below, belong to the base
        // fixture.
        SystemFixture::SetUp();
        clock = std::make_shared<FakeClock>();
        setting = std::make_unique<CSystemSetting>(info.get());
        // The clock is shared, so the test can read the times that were set and make the clock
        // refuse.
        setting->setClock(clock);
        // Zero keeps the DHCP tests from waiting out the settle time.
        setting->setDhcpSettleTime(std::chrono::milliseconds(0));
        setting->setDisconnectNotifier([this] { disconnects.push_back(recordedRuns(tool("netsh")).size()); });
        // The selected card eth0, static 10.0.0.2/24 via 10.0.0.1, name server 10.0.0.53.
        addCard("eth0", 2, "aa:bb:cc:00:00:01", true);
        addAddress("eth0", "10.0.0.2", false);
        network->gateways["eth0"] = "10.0.0.1";
        writeFile(root + "/etc/resolv.conf", "nameserver 10.0.0.53\n");
        // Comes after the card, address, gateway and name server are all in place, so that one
        // refresh picks up the complete state.
        info->refreshNetworkCards();
        // A fatal failure in SetUp keeps the test body from running; without eth0 selected, none
        // of the expected netsh lines could match.
        ASSERT_EQ("eth0", info->getSelectedNICName());
    }
    std::string tool(const std::string& name) { return install->toolsDir + "/" + name; }
    // Changes the wanted values only; nothing is applied until changeIpStatic() is called.
    void wantStatic(const std::string& address, const std::string& mask, const std::string& gateway,
                    const std::string& dns) {
        info->updateUIInfo([&](stUIInfo& live) {
            live.strStaticIp = address;
            live.strStaticSubnet = mask;
            live.strStaticGateway = gateway;
            live.strStaticDns = dns;
        });
    }

    std::shared_ptr<FakeClock> clock;
    // Holds a plain pointer to info. Members of this class are destroyed before those of the base,
    // so the setting is gone before info is.
    std::unique_ptr<CSystemSetting> setting;
    std::vector<size_t> disconnects;   // netsh runs seen when the player was told
};

TEST_F(Actions, StaticChangeCommandTexts) {
    struct Case {
        const char* name;
        const char* address;
        const char* gateway;
        const char* dns;
        std::vector<std::string> runs;
    } cases[] = {
        {"all given", "10.0.0.7", "10.0.0.1", "10.0.0.53",
         {"interface|ip|set|address|name=eth0|source=static|addr=10.0.0.7|mask=255.255.255.0|gateway=10.0.0.1|gwmetric=1",
          "interface|ip|set|dns|name=eth0|source=static|addr=10.0.0.53"}},
        {"no gateway, invalid name server", "10.0.0.8", "", "999.1.1.1",
         {"interface|ip|set|address|name=eth0|source=static|addr=10.0.0.8|mask=255.255.255.0|gateway=none",
          "interface|ip|set|dns|name=eth0|source=static|addr=none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would also see the lines of the first. On the first pass
        // there is no file, and remove() then just returns false.
        std::filesystem::remove(tool("netsh.log"));
        disconnects.clear();
        writeRecordingTool(tool("netsh"));
        wantStatic(c.address, "255.255.255.0", c.gateway, c.dns);
        EXPECT_EQ(1, setting->changeIpStatic());
        EXPECT_EQ(c.runs, recordedRuns(tool("netsh")));
        EXPECT_EQ(std::vector<size_t>{0}, disconnects);  // told before the first netsh
    }
}

TEST_F(Actions, StaticChangeRefusedOrFailed) {
    writeRecordingTool(tool("netsh"));
    // Already in place: nothing runs.
    wantStatic("10.0.0.2", "255.255.255.0", "10.0.0.1", "10.0.0.53");
    // The early return is recognised by its message, because the result 1 is the same as for a
    // change that was carried out.
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, setting->changeIpStatic());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("[STATUS]\tStatic IP Setting is already applied"));
    EXPECT_TRUE(recordedRuns(tool("netsh")).empty());

    // Values that no tool may get: refused before anything runs, error code 1.
    struct Bad {
        const char* address;
        const char* mask;
        const char* gateway;
        const char* dns;
    } bad[] = {{"999.1.1.1", "255.255.255.0", "", ""},       {"10.1", "255.255.255.0", "", ""},
               {"10.0.0.9", "255.0.255.0", "", ""},          {"10.0.0.9", "mask", "", ""},
               {"10.0.0.9", "255.255.255.0", "10.0.0.1 x", ""}, {"10.0.0.9", "255.255.255.0", "", "1.2.3"},
               {"0.0.0.0", "255.255.255.0", "", ""}};
    for (const Bad& b : bad) {
        // Reset for each row, otherwise the 1 left by the row before would satisfy the check.
        info->setErrorCode(0);
        wantStatic(b.address, b.mask, b.gateway, b.dns);
        EXPECT_EQ(0, setting->changeIpStatic()) << b.address << " " << b.mask << " " << b.gateway << " " << b.dns;
        EXPECT_EQ(1, info->errorCode());
    }
    EXPECT_TRUE(recordedRuns(tool("netsh")).empty());
    // A refused change does not tell the player to disconnect either.
    EXPECT_TRUE(disconnects.empty());

    // A netsh that fails stops after the address line; one that hangs is ended at the limit.
    wantStatic("10.0.0.7", "255.255.255.0", "10.0.0.1", "10.0.0.53");
    // The first round exits with 1 at once. The second would exit with 0, but sleeps 5 seconds
    // against a limit of 500 milliseconds.
    for (double sleep : {0.0, 5.0}) {
        std::filesystem::remove(tool("netsh.log"));
        writeRecordingTool(tool("netsh"), sleep > 0 ? 0 : 1, sleep);
        setting->setNetshLimit(std::chrono::milliseconds(sleep > 0 ? 500 : 10000));
        info->setErrorCode(0);
        EXPECT_EQ(0, setting->changeIpStatic());
        EXPECT_EQ(1, info->errorCode());
        // The failing tool logs its address line and the DNS command is not tried, which gives 1.
        // The hanging tool sleeps before it records and is ended first, which gives 0.
        EXPECT_EQ(sleep > 0 ? 0u : 1u, recordedRuns(tool("netsh")).size());
    }
    // A missing netsh cannot be reported as done.
    std::filesystem::remove(tool("netsh"));
    EXPECT_EQ(0, setting->changeIpStatic());
}

TEST_F(Actions, DhcpChange) {
    writeRecordingTool(tool("netsh"));
    EXPECT_TRUE(setting->changeIpDhcp());
    EXPECT_EQ((std::vector<std::string>{"interface|ip|set|address|name=eth0|source=dhcp",
                                        "interface|ip|set|dns|name=eth0|source=dhcp"}),
              recordedRuns(tool("netsh")));
    std::filesystem::remove(tool("netsh.log"));
    writeRecordingTool(tool("netsh"), 1);
    EXPECT_FALSE(setting->changeIpDhcp());
    // As with the static change, a failed address command stops the sequence before the DNS one.
    EXPECT_EQ(1u, recordedRuns(tool("netsh")).size());

    // Already on DHCP: nothing runs.
    network->list[0].dynamic = true;
    // The fake card now counts as dynamic, but the setting sees that only after a refresh.
    info->refreshNetworkCards();
    std::filesystem::remove(tool("netsh.log"));
    EXPECT_TRUE(setting->changeIpDhcp());
    EXPECT_TRUE(recordedRuns(tool("netsh")).empty());

    // No card at all.
    std::filesystem::remove_all(root + "/sys/class/net");
    CSQLiteDB().initNicTable();
    info->refreshNetworkCards();
    // With no card left to name in a command, both kinds of change fail.
    EXPECT_FALSE(setting->changeIpDhcp());
    EXPECT_EQ(0, setting->changeIpStatic());
}

TEST_F(Actions, TimeZoneAndClock) {
    writeRecordingTool(tool("tzutil"));
    EXPECT_EQ(1, setting->changeTimezone(32));
    EXPECT_EQ(1, setting->changeTimezone(5));
    // Indexes outside the zone table are refused before tzutil is started, which is why the log
    // below holds only the two valid calls.
    for (int outside : {-1, 90, 1000}) EXPECT_EQ(0, setting->changeTimezone(outside));
    EXPECT_EQ((std::vector<std::string>{"/s|GMT Standard Time", "/s|Pacific Standard Time (Mexico)"}),
              recordedRuns(tool("tzutil")));
    writeRecordingTool(tool("tzutil"), 1);
    EXPECT_EQ(0, setting->changeTimezone(32));

    EXPECT_EQ(1, setting->changeSystemTime({2015, 6, 30, 23, 59, 58}));
    ASSERT_EQ(1u, clock->set.size());
    // 1435708800 is midnight at the start of 1 July 2015 UTC, and two seconds less is 23:59:58.
    // The given time is therefore taken as UTC, with no zone offset applied.
    EXPECT_EQ(1435708798, clock->set[0]);   // 2015-06-30 23:59:58 UTC
    // C time conversion would quietly turn 30 February into 2 March, so such dates need a check of
    // their own before the clock is touched.
    for (stSystemTime bad : {stSystemTime{2015, 2, 30, 0, 0, 0}, stSystemTime{2015, 13, 1, 0, 0, 0},
                             stSystemTime{2015, 6, 30, 24, 0, 0}, stSystemTime{0, 0, 0, 0, 0, 0}})
        EXPECT_EQ(0, setting->changeSystemTime(bad));
    EXPECT_EQ(1u, clock->set.size());
    // The same valid time as before now fails, so the error comes from the clock and not from the
    // date check.
    clock->refuse = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, setting->changeSystemTime({2015, 6, 30, 23, 59, 58}));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("[ERROR]\tSetSystemTime is failed. Error code is 1"));
}

TEST_F(Actions, Rotation) {
    info->updateUIInfo([](stUIInfo& live) { live.nOrientation = 1; });
    // Without the driver's rotation tool the display settings turn the screen.
    setting->changeOrientationByNvidia();
    // The request carries the orientation index 1, not an angle.
    EXPECT_EQ(std::vector<int>{1}, screens->requests);
    screens->answer = DISP_CHANGE_BADMODE;
    EXPECT_EQ(0, setting->changeOrientationByWin());
    // With no answer set the call fails before it makes a request: the fallback made one, the
    // BADMODE call a second, and this one adds none, hence 2 below.
    screens->turned.reset();
    EXPECT_EQ(0, setting->changeOrientationByWin());
    EXPECT_EQ(2u, screens->requests.size());

    writeRecordingTool(tool("RunDLL32"));
    info->updateUIInfo([](stUIInfo& live) { live.nOrientation = 3; });
    setting->changeOrientationByNvidia();
    // The driver tool gets degrees: orientation 3 times 90 is 270.
    EXPECT_EQ(std::vector<std::string>{"NvCpl.dll,dtcfg|rotate|1|270"}, recordedRuns(tool("RunDLL32")));
}

TEST_F(Actions, WriteFilter) {
    writeRecordingTool(tool("ewfmgr"));
    for (int mode : {1, 0, 2}) setting->changeEWFSetting(mode);
    // Mode 1 enables the filter, mode 0 commits and disables it live, and the remaining value 2
    // runs the tool on the volume without a switch.
    EXPECT_EQ((std::vector<std::string>{"C:|-enable", "C:|-commitanddisable|-live", "C:"}), recordedRuns(tool("ewfmgr")));

    struct Case {
        const char* state;
        int exitCode;
        int result;
    } cases[] = {{"ENABLED", 0, 3}, {"DISABLED", 0, 2}, {"ENABLED", 50, -1}, {"UNKNOWN", 0, -1}};
    // The state is read from the tool's "State" line, 3 for enabled and 2 for disabled. A non-zero
    // exit code overrides the text, so ENABLED with 50 gives -1, as does a word that is neither
    // state.
    for (const Case& c : cases) {
        writeFile(tool("ewfmgr"), std::string("#!/bin/sh\necho 'Protected Volume Configuration'\necho '  State           ") +
                                      c.state + "'\nexit " + std::to_string(c.exitCode) + "\n");
        EXPECT_EQ(c.result, setting->getEWFState()) << c.state << " " << c.exitCode;
    }
    std::filesystem::remove(tool("ewfmgr"));
    EXPECT_EQ(-1, setting->getEWFState());
}

// The time is parsed and written anew, so "7:05" reaches the tool as "07:05". Disabling passes no
// time at all.
TEST_F(Actions, RtcWakeUp) {
    writeRecordingTool(tool("Dormix"));
    EXPECT_EQ(1, changeRTCsetting("7:05", 1));
    EXPECT_EQ(1, changeRTCsetting("23:59", 1));
    EXPECT_EQ(1, changeRTCsetting("0:0", 0));
    // The reason shows which check refused the row: no colon gives "wakeup time", and then the
    // hour is judged before the minute. "7:05 -disable" must fail so that trailing text never
    // becomes part of the tool's arguments.
    struct Bad {
        const char* time;
        const char* reason;
    } bad[] = {{"25:00", "hour input is incorrect"},   {"24:00", "hour input is incorrect"},
               {"10:61", "minute input is incorrect"}, {"12:60", "minute input is incorrect"},
               {"705", "wakeup time"},                {"", "wakeup time"},
               {"7:5x", "minute input is incorrect"},  {"-1:30", "hour input is incorrect"},
               {"7:05 -disable", "minute input is incorrect"}};
    for (const Bad& b : bad) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, changeRTCsetting(b.time, 1)) << b.time;
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(b.reason)) << b.time;
    }
    // Only the three valid calls are logged, so none of the bad times got as far as the tool.
    EXPECT_EQ((std::vector<std::string>{"-enable|07:05", "-enable|23:59", "-disable"}), recordedRuns(tool("Dormix")));
    writeRecordingTool(tool("Dormix"), 1);
    // A tool that exits with 1 and, below, one that is missing both give 0, although the time
    // itself is valid.
    EXPECT_EQ(0, changeRTCsetting("7:05", 1));
    std::filesystem::remove(tool("Dormix"));
    EXPECT_EQ(0, changeRTCsetting("7:05", 1));
}

}  // namespace
