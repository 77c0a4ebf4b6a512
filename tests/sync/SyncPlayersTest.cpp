// Real players of one synchronised schedule, each on a PC of its own (a network namespace, an X
// server and a channel manager of its own): the group forms, its canvases start together (also on
// a PC whose clock is 7 s wrong), Escape on a slave reaches the whole group, the slaves come back
// to a master that restarts, and a neighbour that is no member neither joins nor stops the group.

#include <gtest/gtest.h>

// Xlib after GoogleTest: its macros (None, Status) clash with names there.
#include "SyncPlayersKit.h"

#include <algorithm>
#include <array>
#include <functional>
#include <fstream>
#include <iostream>

namespace {

using namespace sync_players;

constexpr long kRed = 0xE61E1E;  // the show's first picture

class SyncPlayers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and ip netns)";
        for (int i = 0; i < 3; ++i) {
            pcs[i] = std::make_unique<PlayerPc>(net.ns(i + 1));
            ASSERT_TRUE(pcs[i]->screen().ok());
            schedules[i] = writeSyncShow(pcs[i]->root(), net.address(1), i + 1, 3, kCanvasSeconds);
            ASSERT_FALSE(schedules[i].empty());
        }
    }
    void TearDown() override {
        // A failure leaves the players' logs behind to read.
        if (!HasFailure()) return;
        for (int i = 0; i < 3; ++i)
            if (pcs[i]) keepLog("sync_players", i + 1, *pcs[i]);
    }
    PlayerPc& pc(int index) { return *pcs[index - 1]; }
    bool startSchedule(int index) { return pc(index).send("StartSchd|" + schedules[index - 1]); }

    static constexpr int kCanvasSeconds = 4;
    GroupNetwork net{3};
    std::array<std::unique_ptr<PlayerPc>, 3> pcs;
    std::array<std::string, 3> schedules;
};

TEST_F(SyncPlayers, TheGroupFormsStartsTogetherAndHearsEscape) {
    ASSERT_TRUE(pc(1).start());
    ASSERT_TRUE(pc(2).start());
    // Slave 3's PC clock is 7 s behind.
    ASSERT_TRUE(pc(3).start({"faketime", "-f", "-7"}));
    ASSERT_TRUE(startSchedule(1));
    ASSERT_TRUE(startSchedule(2));

    // Two of three have reported: the master waits with its canvas prepared.
    ASSERT_TRUE(pc(1).waitForLog("SIGNAGE_CLIENT_CONNECT_DONE handle=2", 30s));
    ASSERT_TRUE(pc(2).waitForLog("[ReceiveIPCMessage] SIGNAGE_SERVER_PUSH_REFERENCECLOCK", 10s));
    EXPECT_EQ(pc(1).log().find("[WM_PLSYNCPTM])"), std::string::npos);
    EXPECT_EQ(pc(1).screen().pixel(320, 180), 0);

    // Slave 3 first gets a synchronised schedule whose entry has ended: it joins the group's
    // links but has nothing to play, so it reports nothing and asks for schedules.
    std::string expired = writeSyncShow(pc(3).root(), net.address(1), 3, 3, kCanvasSeconds, 1, 1, true);
    ASSERT_TRUE(pc(3).send("StartSchd|" + expired));
    ASSERT_TRUE(pc(3).waitForLog("TIMER_EVENT_CONNECT_TO_SERVER SUCCESS handle=3", 30s));
    ASSERT_TRUE(pc(3).waitForReceived("text=RqAnySchedAll", 10s));
    ASSERT_TRUE(pc(1).waitForLog("[ZN] Accept(" + net.address(3) + ")", 10s));
    EXPECT_EQ(pc(3).log().find("[SendIPCMessage] SIGNAGE_CLIENT_CONNECT_DONE"), std::string::npos);
    EXPECT_EQ(pc(1).log().find("[WM_PLSYNCPTM])"), std::string::npos);

    ASSERT_TRUE(startSchedule(3));
    ASSERT_TRUE(pc(1).waitForLog("[WM_PLSYNCPTM])", 30s));
    EXPECT_LT(pc(1).log().find("SIGNAGE_CLIENT_CONNECT_DONE handle=3"), pc(1).log().find("[WM_PLSYNCPTM])"));

    // The canvases appear together: watch the three screens side by side.
    std::array<Clock::time_point, 3> shown{};
    auto deadline = Clock::now() + 30s;
    for (int left = 3; left > 0 && Clock::now() < deadline;) {
        for (int i = 0; i < 3; ++i) {
            if (shown[i] != Clock::time_point{}) continue;
            if (pcs[i]->screen().pixel(320, 180) == kRed) {
                shown[i] = Clock::now();
                --left;
            }
        }
    }
    for (int i = 0; i < 3; ++i) ASSERT_NE(shown[i], Clock::time_point{}) << "player " << i + 1 << " shows nothing";
    auto [first, last] = std::minmax_element(shown.begin(), shown.end());
    EXPECT_LT(*last - *first, 250ms);
    std::cout << "first pictures within "
              << std::chrono::duration_cast<std::chrono::microseconds>(*last - *first).count() << " us\n";
    // Each started at the one group time the master chose.
    std::string start = groupStarts(pc(1).log()).at(0);
    for (int i : {2, 3}) EXPECT_EQ(groupStarts(pc(i).log()).at(0), start) << "player " << i;

    // The canvas passes go on together: the next start is the same for all.
    ASSERT_TRUE(pc(1).waitFor([&] { return groupStarts(pc(1).log()).size() >= 2; }, 3 * 1000ms * kCanvasSeconds));
    std::string second = groupStarts(pc(1).log())[1];
    for (int i : {2, 3})
        EXPECT_TRUE(pc(i).waitFor([&] { return groupStarts(pc(i).log()).size() >= 2; }, 10s) &&
                    groupStarts(pc(i).log())[1] == second)
            << "player " << i;

    // Escape on slave 2 (from its keyboard hook): the master and slave 3 hear it.
    ASSERT_TRUE(pc(2).post(1034, 27));
    ASSERT_TRUE(pc(2).waitForReceived("text=Escapekey", 10s));
    ASSERT_TRUE(pc(2).waitForLog("[SendIPCMessage] SIGNAGE_CLIENT_ESCAPEKEY_PRESSED", 10s));
    EXPECT_TRUE(pc(1).waitForReceived("text=Escapekey", 10s));
    EXPECT_TRUE(pc(3).waitForReceived("text=Escapekey", 10s));
    EXPECT_TRUE(pc(3).waitForLog("[ReceiveIPCMessage] SIGNAGE_SERVER_ESCAPEKEY_PRESSED", 10s));
}

TEST_F(SyncPlayers, SlavesComeBackToARestartedMaster) {
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(pc(i).start());
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(startSchedule(i));
    ASSERT_TRUE(pc(1).waitForLog("[ZN] canvas started", 30s));

    pc(1).kill();
    for (int i : {2, 3}) ASSERT_TRUE(pc(i).waitForLog("E_NOTIF_VITREL_MASTER_CONNECT_CLOSED", 20s)) << i;
    size_t mark[4] = {0, 0, pc(2).log().size(), pc(3).log().size()};
    ASSERT_TRUE(pc(1).start());
    auto restarted = Clock::now();
    ASSERT_TRUE(startSchedule(1));
    ASSERT_TRUE(pc(1).waitForLog("[ZN] canvas started", 30s));
    std::string start = groupStarts(pc(1).log()).at(0);
    for (int i : {2, 3}) {
        ASSERT_TRUE(pc(i).waitForLog("[ZN] canvas start at group time " + start, 20s, mark[i])) << i;
    }
    EXPECT_LT(Clock::now() - restarted, 15s);
}

// The neighbour (neighbour.py) in a namespace of the group's network, at the master's port.
class Neighbour {
public:
    Neighbour(const GroupNetwork& net, int member, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"ip", "netns", "exec", net.ns(member), "python3",
                                         std::string(std::getenv("VITREL_SOURCE_DIR")) + "/tests/sync/neighbour.py",
                                         net.address(1), "7000"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::ChildProcess::Options options;
        options.output = platform::ChildStream::Capture;
        options.errors = platform::ChildStream::Capture;
        m_child.start(argv, options);
    }
    const std::string& output() {
        m_child.wait(0ms);
        return m_child.output();
    }
    // `meanwhile` runs between looks (reading the players' logs, whose pipes must not fill).
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit, const std::function<void()>& meanwhile) {
        for (auto deadline = Clock::now() + limit; output().find(text) == std::string::npos;) {
            if (Clock::now() >= deadline || m_child.ended()) return output().find(text) != std::string::npos;
            meanwhile();
            m_child.wait(20ms);
        }
        return true;
    }
    std::string errors() const { return m_child.errors(); }

private:
    platform::ChildProcess m_child;
};

// Milliseconds of a day from "HH:MM:SS.mmm".
int64_t dayMs(const std::string& hms) {
    return ((std::stoll(hms.substr(0, 2)) * 60 + std::stoll(hms.substr(3, 2))) * 60 + std::stoll(hms.substr(6, 2))) * 1000 +
           std::stoll(hms.substr(9, 3));
}

TEST_F(SyncPlayers, TheGroupPlaysOnAmongNeighboursThatAreNoMembers) {
    // Two neighbours that are no members: one floods, the other posts and streams junk.
    ASSERT_TRUE(net.addMember(4) && net.addMember(5));
    const std::string neighbour = net.address(4);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(pc(i).start());
    auto readLogs = [&] {
        for (int i = 1; i <= 3; ++i) pc(i).log();
    };
    ASSERT_TRUE(startSchedule(1));
    ASSERT_TRUE(pc(1).waitForLog("Server started,Listening!", 30s));

    // Before the slaves come: 1,100 silent connections, a web page's POST in which member 3
    // reports and asks the group to stop and hear Escape, and junk streamed after a heartbeat.
    Neighbour flood(net, 5, {"flood", "1100"});
    ASSERT_TRUE(flood.waitForOutput("connected 1100", 60s, readLogs)) << flood.output() << flood.errors();
    Neighbour post(net, 4, {"post", "3"});
    ASSERT_TRUE(post.waitForOutput("closed", 30s, readLogs)) << post.output() << post.errors();
    Neighbour junk(net, 4, {"junk", "/usr/share/common-licenses/GPL-3"});
    ASSERT_TRUE(startSchedule(2));
    ASSERT_TRUE(startSchedule(3));

    // The group completes with its real members only, and plays its passes on time.
    ASSERT_TRUE(pc(1).waitForLog("[WM_PLSYNCPTM])", 30s));
    size_t threeCame = pc(1).log().find("[ZN] Accept(" + net.address(3) + ")");
    ASSERT_NE(threeCame, std::string::npos);
    EXPECT_GT(pc(1).log().find("g_bSlaveNumber[3] = TRUE"), threeCame);
    ASSERT_TRUE(pc(1).waitFor([&] { return groupStarts(pc(1).log()).size() >= 4; }, 10 * 1000ms * kCanvasSeconds));
    std::vector<std::string> starts = groupStarts(pc(1).log());
    for (size_t i = 1; i < starts.size(); ++i) {
        // A pass lasts its canvas and the second of preparation that the next start is given.
        int64_t gap = dayMs(starts[i]) - dayMs(starts[i - 1]);
        EXPECT_LT(gap, 1000 * kCanvasSeconds + 2000) << starts[i - 1] << " -> " << starts[i];
    }
    for (int i : {2, 3})
        EXPECT_TRUE(pc(i).waitForLog("[ZN] canvas start at group time " + starts[2], 10s)) << "player " << i;

    // The junk streamer and the flood's share were closed when their time to report was up.
    EXPECT_TRUE(junk.waitForOutput("sent", 20s, readLogs)) << junk.errors();
    EXPECT_TRUE(flood.waitForOutput("closed 1100", 20s, readLogs)) << flood.output();
    const std::string& log = pc(1).log();
    for (int member : {4, 5})
        EXPECT_NE(log.find("[ZN] [ " + net.address(member) + " ] has not reported within"), std::string::npos) << member;
    // The POST and the junk: one line each.
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("Received Data from client [ " + neighbour + " ]", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 2u);
    EXPECT_NE(log.find("is :POST /sync HTTP/1.1"), std::string::npos);

    // Nobody was stopped and nobody heard Escape.
    for (int i : {2, 3}) EXPECT_EQ(pc(i).log().find("SIGNAGE_SERVER_STOP"), std::string::npos) << "player " << i;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(pc(i).received().find("Escapekey"), std::string::npos) << "player " << i;
}

}  // namespace
