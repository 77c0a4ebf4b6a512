// The display control against display sets on a pseudo-terminal and a real settings database:
// monitor scan, registration rows, self-diagnosis, UI commands and a port that goes away.

#include "control/CDisplayControl.h"
#include "control/DisplayProtocol.h"

#include "../agent/AgentTestSupport.h"
#include "CSQLiteDB.h"
#include "DisplaySimulator.h"
#include "DisplayTestHost.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

namespace {

// The end-of-scan step clears the scan flag just after it told the UI.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class DisplayControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeMonitorFixture(install.root, "card0-HDMI-A-1", "PCMONITOR");
        install.createDatabase();
        install.activate();
        ASSERT_EQ(CSQLiteDB().OpenDB(), 0);
        control = std::make_unique<CDisplayControl>();
        host.attach(*control);
    }
    void TearDown() override {
        host.stopTimers();
        control.reset();
        CSQLiteDB::CloseDB();
    }

    bool open(const DisplaySimulator& sim) { return control->openSerialComm(sim.linkPath()); }
    // What the start-up and "FinishConnection" do before they start a scan.
    void startRangeScan(int first, int last) {
        control->m_nScanRequestCount += 1;
        control->m_docFinishConnectionFlag = 1;
        control->m_docScanRangeStart = first;
        control->m_docScanRangeEnd = last;
        control->StartMNTScan(MNTSCAN_RANGE);
    }
    // A row the installer or an earlier run left behind.
    void addRow(const std::string& serial, const std::string& setID) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(install.dbPath.c_str(), &db), SQLITE_OK);
        std::string sql = "INSERT INTO display (display_serial_no, setid) VALUES ('" + serial + "', '" + setID + "')";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::string row(const std::string& column, const std::string& serial) {
        auto values = install.query("SELECT " + column + " FROM display WHERE display_serial_no='" + serial + "'");
        return values.empty() ? "<none>" : values.front();
    }

    AgentTestInstall install;
    DisplayTestHost host;
    std::unique_ptr<CDisplayControl> control;
};

// How the sets put their answers on the line.
std::string lineModeName(const ::testing::TestParamInfo<std::vector<std::string>>& info) {
    static const char* const names[] = {"whole", "split", "merged", "echoed"};
    return names[info.index];
}

class DisplayLineModes : public DisplayControlTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(DisplayLineModes, ScanRegistersSetsAndSelfDiagnosisFillsTheirRows) {
    std::vector<std::string> options = {
        "--sets", R"([{"id": 1, "temp": 47, "ic": "12#fv*LM55#ab"}, {"id": 3, "fan": 0, "ng": ["dn", "dp"]}])"};
    options.insert(options.end(), GetParam().begin(), GetParam().end());
    DisplaySimulator sim(options);
    ASSERT_TRUE(open(sim));
    addRow("UUID-7|9", "9");  // a set gone since

    startRangeScan(1, 4);
    ASSERT_TRUE(host.waitForLine("FinishMNTScan", 15000));
    // The IC queries went out before the scan ended; the simulator may log them a little later.
    EXPECT_TRUE(sim.waitForReceived("sk 1 ff\rsk 3 ff\r", 15000)) << sim.received();
    std::string line = sim.received();
    EXPECT_NE(line.find("ka 1 ff\rka 2 ff\rka 3 ff\rka 4 ff\r"), std::string::npos) << line;
    EXPECT_EQ(host.count("IN_UUID-7|1"), 2u);  // registered, then its IC data stored
    EXPECT_EQ(host.count("IN_UUID-7|3"), 1u);
    EXPECT_TRUE(waitUntil([&] { return control->m_docMonitorScanFlag == 0; }));
    EXPECT_EQ(install.query("SELECT display_serial_no FROM display ORDER BY display_serial_no"),
              (std::vector<std::string>{"UUID-7|1", "UUID-7|3"}));
    EXPECT_EQ(row("cmdBody", "UUID-7|1"), "<12#fv*LM55#ab>");
    EXPECT_EQ(row("model_name", "UUID-7|1"), "LM55");
    EXPECT_EQ(row("model_name", "UUID-7|3"), "PCMONITOR");

    // The end of the scan starts a self-diagnosis pass: 7 queries per set, then the rows.
    ASSERT_TRUE(host.waitForLine("UpdateDiagnosis", 15000));
    EXPECT_TRUE(sim.waitForReceived("sv 3 07 ff\r", 15000)) << sim.received();
    line = sim.received();
    EXPECT_NE(line.find("ka 1 ff\rdp 1 ff\rdw 1 ff\rdn 1 ff\rsv 1 00 ff\rsv 1 05 ff\rsv 1 07 ff\r"), std::string::npos);
    EXPECT_EQ(row("temperature", "UUID-7|1"), "47");
    EXPECT_EQ(row("fan", "UUID-7|1"), "1");
    EXPECT_EQ(row("power", "UUID-7|1"), "1");
    EXPECT_EQ(row("panel", "UUID-7|1"), "1");
    EXPECT_EQ(row("SelfDiagnosis", "UUID-7|1"), "00");
    EXPECT_EQ(row("BLU", "UUID-7|1"), "5");
    EXPECT_EQ(row("okTemp", "UUID-7|1"), "7");
    EXPECT_EQ(row("fan", "UUID-7|3"), "0");
    EXPECT_EQ(row("temperature", "UUID-7|3"), "0");  // answered NG
    EXPECT_EQ(row("panel", "UUID-7|3"), "-1");       // answered NG
    EXPECT_EQ(control->diagnosisCommandCount(), 0);
    EXPECT_EQ(host.count("FinishMNTScan"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Line, DisplayLineModes,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--split", "--gap-ms", "150"},
                                           std::vector<std::string>{"--merge"}, std::vector<std::string>{"--echo"}),
                         lineModeName);

TEST_F(DisplayControlTest, FullScanProbesAllSetIds) {
    DisplaySimulator sim({"--ids", "1,25"});
    ASSERT_TRUE(open(sim));
    control->m_nScanRequestCount += 1;
    control->m_docFinishConnectionFlag = 1;
    control->StartMNTScan(MNTSCAN_FULL);
    ASSERT_TRUE(host.waitForLine("FinishMNTScan", 20000));
    EXPECT_TRUE(sim.waitForReceived("sk 1 ff\rsk 19 ff\r", 20000)) << sim.received();
    std::string line = sim.received();
    std::string probes;
    for (int id = 1; id <= 25; ++id) probes += "ka " + setIDText(id) + " ff\r";
    EXPECT_EQ(line.find(probes), 0u) << line;
    EXPECT_EQ(host.count("IN_UUID-7|25"), 1u);
    EXPECT_EQ(install.query("SELECT setid FROM display ORDER BY setid"), (std::vector<std::string>{"1", "25"}));
}

TEST_F(DisplayControlTest, EmptyRangeSendsNoProbesButCleansUpAndEnds) {
    DisplaySimulator sim({"--ids", "1"});
    ASSERT_TRUE(open(sim));
    addRow("UUID-7|1", "1");
    startRangeScan(5, 3);
    ASSERT_TRUE(host.waitForLine("FinishMNTScan", 10000));
    EXPECT_EQ(sim.count("ka "), 0u);
    EXPECT_TRUE(install.query("SELECT display_serial_no FROM display").empty());  // no set answered
}

TEST_F(DisplayControlTest, UiCommandsReachTheLineAndRepliesComeBack) {
    DisplaySimulator sim({"--ids", "1"});
    ASSERT_TRUE(open(sim));
    startRangeScan(1, 1);
    ASSERT_TRUE(host.waitForLine("UpdateDiagnosis", 15000));

    control->WritePassThrough("GC01_ka 01 01");
    ASSERT_TRUE(sim.waitForReceived("ka 01 01\r", 2000));
    EXPECT_TRUE(host.waitForLine("GC_UUID-7|1_a 01 OK01x", 2000));

    control->WriteMenuShow(true);
    EXPECT_TRUE(sim.waitForReceived("F$ 01 02 01\rF$ 01 02 01\r", 2000));
    EXPECT_TRUE(host.waitForLine("GC_UUID-7|1_$ 01 OK01x", 2000, 2));
    control->WriteMenuShow(false);
    EXPECT_TRUE(sim.waitForReceived("F$ 01 02 00\rF$ 01 02 00\r", 2000));
    control->WriteTileReset();
    EXPECT_TRUE(sim.waitForReceived("dd 00 00\r", 2000));
    control->OnPowerOn();
    EXPECT_TRUE(sim.waitForReceived("ka 01 01\r", 2000, 2));
    control->WriteClock("LT01");
    EXPECT_TRUE(sim.waitForReceived("fa 01 ", 2000));
    control->send3DCommand(1, 1, 0);
    EXPECT_TRUE(sim.waitForReceived("xt 00 00 01 00 00\r", 2000));
}

TEST_F(DisplayControlTest, ScanEndsARunningSelfDiagnosisAtItsNextSet) {
    DisplaySimulator sim({"--ids", "1,2"});
    ASSERT_TRUE(open(sim));
    startRangeScan(1, 2);
    ASSERT_TRUE(host.waitForLine("FinishMNTScan", 15000));
    ASSERT_TRUE(sim.waitForReceived("dp 1 ff\r", 5000));  // the pass after the scan asks set 1
    startRangeScan(1, 2);
    ASSERT_TRUE(host.waitForLine("FinishMNTScan", 15000, 2));
    EXPECT_EQ(sim.count("dp 2 ff\r"), 0u);  // set 2 was never asked
    EXPECT_EQ(host.count("UpdateDiagnosis"), 0u);
    EXPECT_TRUE(host.waitForLine("UpdateDiagnosis", 15000));  // the next pass runs whole
    EXPECT_EQ(sim.count("dp 2 ff\r"), 1u);
}

TEST_F(DisplayControlTest, ClosedPortEndsTheScanCleanly) {
    {
        DisplaySimulator sim({"--ids", "1"});
        ASSERT_TRUE(open(sim));
        addRow("UUID-7|2", "2");
        startRangeScan(1, 16);
        ASSERT_TRUE(sim.waitForReceived("ka 3 ff\r", 5000));
        sim.stop();  // the line goes away in the middle of the scan
        ASSERT_TRUE(host.waitForLine("FinishMNTScan", 10000));
        EXPECT_TRUE(waitUntil([&] { return control->m_docMonitorScanFlag == 0; }));
        EXPECT_FALSE(control->m_docComm.IsConnected());
        EXPECT_EQ(row("setid", "UUID-7|2"), "2");  // what the scan could not see is kept
    }
    // A port that never opened: the scan still ends and tells the UI.
    startRangeScan(1, 16);
    EXPECT_TRUE(host.waitForLine("FinishMNTScan", 10000, 2));
    EXPECT_TRUE(waitUntil([&] { return control->m_docMonitorScanFlag == 0; }));
}

TEST_F(DisplayControlTest, OpeningAMissingPortFails) {
    EXPECT_FALSE(control->openSerialComm(install.root + "/no-such-tty"));
    EXPECT_EQ(control->m_docComm.WriteComm("ka 01 01\r"), 0u);
}

TEST_F(DisplayControlTest, EmptyListPassStillReports) {
    control->OnSelfDiagnosisTimer();
    EXPECT_TRUE(host.waitForLine("UpdateDiagnosis", 5000));
}

// ---- the handlers on their own (the reader's part replaced by storeSerialMessage) ----

TEST_F(DisplayControlTest, RegistrationDuringAScan) {
    control->m_docMonitorScanFlag = 1;
    auto ack = [&](const std::string& text) {
        control->storeSerialMessage(text);
        control->OnSerialAck();
    };
    ack("a 19 OK01x");
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"IN_UUID-7|25"}));
    ack("a 19 OK01x");  // already registered
    ack("a 02 NG00x");  // NG: no registration
    ack("a 03 OK");     // not an acknowledgement
    ack("a zz OK01x");  // no set ID
    EXPECT_EQ(host.lines().size(), 1u);
    ASSERT_EQ(control->m_listMNT.Size(), 1u);
    EXPECT_EQ(control->m_listMNT.Snapshot()[0].strSerialNo, "UUID-7|25");
    EXPECT_EQ(row("setid", "UUID-7|25"), "25");
    EXPECT_EQ(row("SelfDiagnosis", "UUID-7|25"), "0");
    EXPECT_EQ(row("fan", "UUID-7|25"), "-1");

    ack("k 19 OK77x");  // IC data without "<": the answer less its x
    EXPECT_EQ(row("cmdBody", "UUID-7|25"), "k 19 OK77");
    EXPECT_EQ(host.count("IN_UUID-7|25"), 2u);
}

TEST_F(DisplayControlTest, RepliesOutsideADiagnosisAreForwardedWithoutLineEnds) {
    control->m_docMonitorScanFlag = 1;
    control->storeSerialMessage("a 01 OK01x");
    control->OnSerialAck();
    control->m_docMonitorScanFlag = 0;

    control->storeSerialMessage("w 01 OK01x");
    control->OnSerialAck();
    control->storeSerialMessage("v 01 OK\r\n12x");
    control->OnSerialAck();
    control->storeSerialMessage("w 05 OK01x");  // no such set: nothing
    control->OnSerialAck();
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"IN_UUID-7|1", "GC_UUID-7|1_w 01 OK01x", "GC_UUID-7|1_v 01 OK12x"}));
    EXPECT_EQ(control->m_listMNT.Snapshot()[0].nFan, -1);  // no pass runs: no field changes
}

}  // namespace
