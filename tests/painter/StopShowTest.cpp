// Stops of the real player on a virtual screen with a fake channel manager: whatever the player
// was doing, a "StopSchd" leaves it ready for the next schedule; a window hidden at start comes
// back at the stop after a start for another channel; "StopMsg" after a touch-folder canvas asks
// for schedules. The binary runs in a network namespace of its own where it may, so that a
// synchronised schedule's group port meets nothing else on the machine.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "PrivateNetwork.h"
#include "OnePlayerTest.h"

using namespace painter_test;

namespace {

const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new refitor_test::PrivateNetwork);

constexpr long kRed = 0xE61E1E, kGreen = 0x1EC828;

class StopShowTest : public OnePlayerTest {
protected:
    std::string show(const std::string& folder, const std::vector<std::string>& options) {
        std::string path = writeShow(m_installation.root() + "/" + folder, options);
        EXPECT_FALSE(path.empty()) << folder;
        return path;
    }
    void send(const std::string& command) { ASSERT_EQ(sendText("ChPlayer_ch01", command + "\n"), 0); }
    std::vector<Received> waitText(const std::string& head, size_t count = 1, std::chrono::milliseconds limit = 10s) {
        return m_manager.waitFor(textStarting(head), count, limit);
    }
    void startPlayer() {
        m_player = std::make_unique<Player>(std::vector<std::string>{"ch01"}, work());
        ASSERT_EQ(waitText("RqAnySched").size(), 1u);
    }
    std::string work() const { return m_installation.root() + "/work"; }
};

// One player walks through the states a stop can meet. After each stop a schedule of two entries
// is started as a file ("StartCnvs", which clears nothing on its own): the second entry must play
// too, so nothing of the stop is left to hold the schedule back.
TEST_F(StopShowTest, EveryStopLeavesThePlayerReadyForTheNextSchedule) {
    const std::string message = show("message", {"--message", "1500,900,300,100"});
    startPlayer();
    const std::string first = "|3|Morning|7|Lobby|Canvas|ch01\n", second = "|4|Morning2|8|Lobby2|Canvas|ch01\n";
    // Status lines name the channel once a start command has named one.
    const std::string none = "|null|null|null|null|null|ch01\n", noneYet = "|null|null|null|null|null\n";
    struct State {
        const char* name;
        std::function<void()> enter;
        // What the stop reports: the entry's fields when its canvas had been reported as started.
        std::string stopFields;
        std::function<void()> afterStop = [] {};
    };
    const State states[] = {
        {"idle", [] {}, noneYet},
        {"reading a canvas",
         [&] {
             std::string schedule = show("reading", {"--pictures", "1"});
             addSlowPackage(m_installation.root() + "/reading", work(), 2);
             size_t from = mark();
             send("StartSchd|" + schedule);
             ASSERT_TRUE(logged("Original File Name :: slow.tc", from));
         },
         none,
         [&] {
             // The read ends after the stop and starts nothing.
             EXPECT_TRUE(logged("tsf Paht: " + m_installation.root() + "/reading/Media/slow/", 0));
         }},
        {"waiting for its group",
         [&] {
             // A slave whose master is not there: its canvas is prepared and waits.
             std::string schedule = show("group", {"--pictures", "1", "--sync", "127.0.0.1,0,2,2,1"});
             size_t from = mark();
             send("StartSchd|" + schedule);
             ASSERT_TRUE(logged("Prepare( pstCnvs pCnvs ) return TRUE", from));
             ASSERT_TRUE(logged("[ZN] TIMER_EVENT_CONNECT_TO_SERVER FAIL", from));
         },
         first},
        {"showing a message",
         [&] {
             size_t from = mark();
             send("StartMsg|" + message);
             ASSERT_TRUE(logged("Message at", from));
         },
         none},
        {"playing",
         [&] {
             send("StartSchd|" + show("playing", {"--pictures", "1"}));
             ASSERT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 10s));
         },
         first},
    };
    size_t round = 0;
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        ++round;
        state.enter();
        if (HasFatalFailure()) return;
        send("StopSchd");
        auto stops = waitText("CHANNEL|SchdEndedByStop|", round);
        ASSERT_EQ(stops.size(), round);
        EXPECT_TRUE(stops.back().text.ends_with(state.stopFields)) << stops.back().text;
        state.afterStop();
        std::string pair = show("pair", {"--pictures", "1", "--entries", "2", "--start-in", "0", "--duration", "3",
                                         "--canvas-duration", "3"});
        send("StartCnvs|" + pair);
        EXPECT_EQ(waitStatus("SchdEnded", first, round).size(), round);
        ASSERT_EQ(waitStatus("SchdStarted", second, round).size(), round) << "the second entry never started";
        EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kGreen}}, 5s));
        ASSERT_EQ(waitStatus("SchdEnded", second, round).size(), round);
    }
}

// A window hidden at start (PLAYER = "disable") stays hidden at a start for another channel, which
// ends the hidden start: the next stop puts the standby screen up.
TEST_F(StopShowTest, AStartForAnotherChannelEndsTheHiddenStart) {
    std::ofstream(work() + "/VitrelSetup.ini") << "PLAYER = \"disable\"\n";
    startPlayer();
    ASSERT_TRUE(logged("SetWindowText(ChPlayer_ch01)", 0));
    EXPECT_FALSE(windowVisible("ChPlayer_ch01"));
    send("StartSchd|" + m_installation.root() + "/other/Schedule/ch02/today.sce");
    ASSERT_TRUE(logged("g_stChannelInfo.channel_number=2 != g_stChannelInfo.channel_launcher=1", 0));
    EXPECT_FALSE(windowVisible("ChPlayer_ch01"));
    send("StopSchd");
    ASSERT_EQ(waitText("CHANNEL|SchdEndedByStop|").size(), 1u);
    bool shown = false;
    for (auto deadline = Clock::now() + 5s; !shown && Clock::now() < deadline; std::this_thread::sleep_for(100ms))
        shown = windowVisible("ChPlayer_ch01");
    EXPECT_TRUE(shown) << "the standby screen did not come up";
}

// "StopMsg" asks the channel manager for schedules when the canvas under the message holds a touch
// folder, and only then.
TEST_F(StopShowTest, StopMsgAfterATouchFolderCanvasAsksForSchedules) {
    const std::string message = show("message", {"--message", "1500,900,300,100"});
    const std::string pictures = show("pictures", {"--pictures", "1"});
    const std::string touch = show("touch", {"--pictures", "1"});
    addSlowPackage(m_installation.root() + "/touch", work(), 0);
    startPlayer();
    for (const auto& [schedule, asks] : {std::pair{pictures, false}, std::pair{touch, true}}) {
        SCOPED_TRACE(schedule);
        size_t from = mark();
        send("StartSchd|" + schedule);
        ASSERT_TRUE(logged("Received - StartSchd", from));
        ASSERT_TRUE(logged("[Lumora] : SendLogToFlex: SchdStarted|", from));
        send("StartMsg|" + message);
        ASSERT_TRUE(logged("Message at", from));
        send("StopMsg");
        ASSERT_TRUE(logged("Received - StopMsg", from));
        // One request came at start-up; the schedule taken keeps the one of 10 s later away.
        auto requests = m_manager.waitFor([](const Received& r) { return r.text == "RqAnySched"; }, 2, asks ? 10s : 1s);
        EXPECT_EQ(requests.size(), asks ? 2u : 1u);
    }
}

}  // namespace
