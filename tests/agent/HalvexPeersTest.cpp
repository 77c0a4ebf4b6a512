// Halvex while other programs hold what it shares with them: the database lock "ClientMutex"
// taken by another process, and its window title held (or made impossible) at start. The real
// program with a display-set simulator on a pseudo-terminal and a UI client on 127.0.0.1.

#include "AgentTestSupport.h"
#include "DisplaySimulator.h"
#include "FakeWindow.h"
#include "HalvexHarness.h"

#include <platform/ChildProcess.h>
#include <platform/RemoteWindow.h>

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <optional>

using namespace halvex_test;
using namespace std::chrono_literals;

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// "ClientMutex" held by another process until the test ends it (the kernel then lets it go).
class LockHolder {
public:
    explicit LockHolder(const AgentTestInstall& install) : m_marker(install.root + "/lock-held") {
        platform::ChildProcess::Options options;
        options.environment = {{"VITREL_CONFIG", install.configPath}};
        m_child.start({testBinDir() + "/named_lock_holder", "ClientMutex", m_marker}, options);
    }
    bool waitHeld() const {
        return waitUntil([&] { return g_file_test(m_marker.c_str(), G_FILE_TEST_EXISTS); }, 20s);
    }
    bool holding() { return !m_child.wait(0ms).has_value(); }
    void letGo() { m_child.terminate(2s); }

private:
    std::string m_marker;
    platform::ChildProcess m_child;
};

}  // namespace

// The management UI program keeps "ClientMutex" (here until the test lets go; the agent's
// deadline is shortened for the test, the product's is 30 s). Meanwhile the agent's UI server,
// its serial line and its window answer; the statements that wait for the lock give up at the
// deadline, are logged and count as failed; once the lock is free a later try does its work.
TEST(HalvexPeers, ClientMutexHeldByAnotherProgram) {
    DisplaySimulator sim({"--ids", "1"});
    AgentTestInstall install("Serial_Port=" + sim.linkPath() + "\n");
    makeKnownMachine(install);

    Halvex agent(install, {}, "200", true, {"VITREL_TEST_CLIENT_MUTEX_WAIT_MS=2000"});
    ASSERT_TRUE(agent.started);
    UIClient ui(agent.uiPort);
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();
    ASSERT_EQ("FinishMNTScan", ui.readUntil("FinishMNTScan", nullptr, 40s)) << agent.log();
    // The self-diagnosis pass that follows the scan has ended: its replies are no "GC_" lines.
    ASSERT_EQ("UpdateDiagnosis", ui.readUntil("UpdateDiagnosis", nullptr, 30s)) << agent.log();
    install.activate();

    LockHolder holder(install);
    ASSERT_TRUE(holder.waitHeld());
    // The UI turned the display half round; its settings pass and a discovery datagram need the
    // lock.
    install.createDatabase("UPDATE player_ui SET orientation = 2;");
    ui.send("PlayerDBUpload\n");
    sendDatagram("SEARCHQKMNT10.1.2.3", agent.discoveryPort);

    // The UI server answers,
    ui.send("RequestSerial\n");
    EXPECT_EQ("ReturnSerial_UUID-TEST_SERIAL-TEST", ui.readUntil("ReturnSerial_")) << agent.log();
    // a display command goes through the line and its reply comes back,
    ui.send("GC01_ka 01 01\n");
    EXPECT_TRUE(sim.waitForReceived("ka 01 01\r", 10000));
    EXPECT_EQ("GC_UUID-TEST|1_a 01 OK01x", ui.readUntil("GC_UUID-TEST|1_a"));
    // and the agent's window takes a player's text.
    EXPECT_EQ(std::optional<std::int64_t>(0),
              platform::RemoteWindow::send("Halvex", platform::Message::copyData(2, "Howru")));
    // The waiting statements reach the deadline: logged, failed, nothing written.
    auto logHas = [&](const char* text) { return agent.log().find(text) != std::string::npos; };
    EXPECT_TRUE(waitUntil([&] { return logHas("[ERROR]\tManger IP insert DB - SQL error: ClientMutex was not taken"); }, 30s))
        << agent.log();
    EXPECT_TRUE(waitUntil([&] { return logHas("[ERROR]\tget PlayerUI DB failed (0)"); }, 30s)) << agent.log();
    EXPECT_TRUE(logHas("[ERROR]\tClientMutex is not free after 2000 ms: the statement is not run"));
    EXPECT_TRUE(install.query("SELECT ip_address FROM manager;").empty());
    ASSERT_TRUE(holder.holding()) << "all of the above happened while the lock was held";

    // The lock is let go: the settings pass's next try reads the row and turns the display.
    holder.letGo();
    EXPECT_EQ("ResolutionChanged", ui.readUntil("ResolutionChanged", nullptr, 60s)) << agent.log();
    // Nothing stays stuck: the next datagram's row is written.
    sendDatagram("SEARCHQKMNT10.1.2.3", agent.discoveryPort);
    EXPECT_TRUE(waitUntil([&] { return install.query("SELECT ip_address FROM manager;") == std::vector<std::string>{"10.1.2.3"}; }))
        << agent.log();

    ui.send("ExitPerivox\n");
    EXPECT_EQ(std::optional<int>(0), agent.waitExit(30s)) << agent.log();
}

// The agent's window cannot be made when it starts; once that passes, players find it without a
// restart, and the failure was logged once.
TEST(HalvexPeers, WindowTitleIsTakenOnceItCanBe) {
    struct Case {
        const char* name;
        bool liveWindow;  // else the run folder's window folder cannot be made
    };
    for (const Case& c : {Case{"another window listens under the title", true},
                          Case{"the window folder cannot be made", false}}) {
        SCOPED_TRACE(c.name);
        AgentTestInstall install;
        install.createDatabase();
        install.activate();
        std::string windowFolder = install.runDir + "/wnd";
        std::optional<FakeWindow> other;
        if (c.liveWindow)
            other.emplace(install, "Halvex", 7);
        else
            ASSERT_TRUE(g_file_set_contents(windowFolder.c_str(), "not a folder", -1, nullptr));

        Halvex agent(install);
        ASSERT_TRUE(agent.started);
        const std::string failed = "[MainFRM] [ERROR]\tthe window \"Halvex\" cannot be found by the players";
        ASSERT_TRUE(waitUntil([&] { return agent.log().find(failed) != std::string::npos; })) << agent.log();
        if (c.liveWindow) {
            EXPECT_EQ(std::optional<std::int64_t>(7),
                      platform::RemoteWindow::send("Halvex", platform::Message::copyData(2, "Howru")))
                << "the other window keeps its title while it lives";
            other.reset();
        } else {
            ASSERT_EQ(0, g_remove(windowFolder.c_str()));
        }

        EXPECT_TRUE(waitUntil([&] {
            return platform::RemoteWindow::send("Halvex", platform::Message::copyData(2, "Howru"), 2s) ==
                   std::optional<std::int64_t>(0);
        })) << agent.log();
        std::string log = agent.log();
        EXPECT_NE(std::string::npos, log.find("[MainFRM] Received CopyDataMsg: Howru \n")) << log;
        EXPECT_NE(std::string::npos, log.find("the window \"Halvex\" can be found by the players again")) << log;
        EXPECT_EQ(1u, occurrences(log, failed)) << log;

        ::kill(agent.pid(), SIGTERM);
        EXPECT_EQ(std::optional<int>(0), agent.waitExit(20s)) << agent.log();
    }
}
