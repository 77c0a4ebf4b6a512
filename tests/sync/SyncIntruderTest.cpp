// The master among neighbours that are no members of its group, or not quite: a connection that
// claims two handles, a member that leaves before LAST SHOT, a web page's POST carrying frames in
// its body, junk streamed without pause and a flood of silent connections. The group never counts
// complete with a member missing, no slave is stopped, a real slave still joins and the master's
// own timers keep their time. Loopback in a network namespace of the binary's own where it may.

#include "SyncGroupKit.h"

#include "PrivateNetwork.h"

#include "platform/ChildProcess.h"
#include "platform/DescriptorLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>

namespace {

using namespace sync_test;

const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new refitor_test::PrivateNetwork);

constexpr int kPort = 7001;  // master channel 2
// A neighbour of its own address on the loopback network.
constexpr const char* kNeighbour = "127.0.0.9";

size_t linesMatching(const std::string& log, const std::string& pattern) {
    std::regex line(pattern);
    return static_cast<size_t>(std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()));
}

bool complete(Member& m) {
    return m.with([](CPlstSyncMgr& s) { return s.GroupComplete(); });
}
bool reported(Member& m, int index) {
    return m.with([index](CPlstSyncMgr& s) { return s.MemberReported(index); });
}
bool lastShotDone(Member& m) {
    return m.with([](CPlstSyncMgr& s) { return s.SlavePairs() == CPlstSyncMgr::kSlaveTableClosed; });
}

TEST(SyncIntruders, OneConnectionIsOneMemberAndOnlyMembersLeavingTakeTheGroupApart) {
    Member master;
    master.make(groupInfo(1, 3, true));
    RawPeer silent(kPort, kNeighbour);  // connects and says nothing
    ASSERT_TRUE(silent.connected());
    auto both = std::make_unique<RawPeer>(kPort);

    testing::internal::CaptureStderr();
    both->send(SIGNAGE_CLIENT_CONNECT_DONE, 2);
    ASSERT_EQ(both->receive(3s, 1).size(), 1u);  // the clock
    // The same connection as member 3 too: refused, not answered, logged once.
    for (int i = 0; i < 3; ++i) both->send(SIGNAGE_CLIENT_CONNECT_DONE, 3);
    EXPECT_TRUE(both->receive(500ms).empty());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linesMatching(log, "is member 2: handle=3 refused"), 1u) << log;
    EXPECT_TRUE(reported(master, 2));
    EXPECT_FALSE(reported(master, 3));
    EXPECT_FALSE(complete(master));
    EXPECT_EQ(master.count(WM_PLSYNCPTM), 0u);

    // The real member 3 completes the group.
    Member three;
    three.make(groupInfo(3, 3, false));
    ASSERT_TRUE(waitFor([&] { return master.count(WM_PLSYNCPTM) == 1; }));
    EXPECT_TRUE(complete(master));

    // A connection that never reported goes: the group stays complete.
    ::shutdown(silent.fd(), SHUT_RDWR);
    ASSERT_TRUE(waitFor([&] { return master.with([](CPlstSyncMgr& m) { return m.Server()->Clients().size(); }) == 2; }));
    EXPECT_TRUE(complete(master));

    // Member 2 goes: its place goes with it, also past LAST SHOT.
    both.reset();
    ASSERT_TRUE(waitFor([&] { return !complete(master); }));
    EXPECT_FALSE(reported(master, 2));
    ASSERT_TRUE(waitFor([&] { return lastShotDone(master); }));
    EXPECT_FALSE(complete(master));
    EXPECT_FALSE(reported(master, 2));
    EXPECT_EQ(master.count(WM_PLSYNCPTM), 1u);
}

TEST(SyncIntruders, AMemberThatLeavesBeforeLastShotIsNotCountedAgain) {
    Member master;
    master.make(groupInfo(1, 3, true));
    {
        RawPeer two(kPort);
        two.send(SIGNAGE_CLIENT_CONNECT_DONE, 2);
        ASSERT_TRUE(waitFor([&] { return reported(master, 2); }));
        // LAST SHOT is due one second after this first report; the member leaves before it.
        ASSERT_FALSE(lastShotDone(master));
    }
    ASSERT_TRUE(waitFor([&] { return !reported(master, 2); }));
    ASSERT_FALSE(lastShotDone(master)) << "the member left only after LAST SHOT: nothing shown";
    RawPeer three(kPort);
    three.send(SIGNAGE_CLIENT_CONNECT_DONE, 3);
    ASSERT_EQ(three.receive(3s, 1).size(), 1u);
    ASSERT_TRUE(waitFor([&] { return lastShotDone(master); }));
    EXPECT_FALSE(reported(master, 2));
    EXPECT_FALSE(complete(master));
    EXPECT_EQ(master.count(WM_PLSYNCPTM), 0u);
}

TEST(SyncIntruders, AWebPagesPostWithFramesInItsBodyIsClosedUnread) {
    Member master, two;
    master.make(groupInfo(1, 3, true));
    two.make(groupInfo(2, 3, false));
    ASSERT_TRUE(waitFor([&] { return two.with([](CPlstSyncMgr& m) { return m.Client()->ClockReceived(); }); }));

    // What a page could post: member 3 reports, then stop and Escape for the whole group.
    std::string body;
    for (auto [id, index] : {std::pair{SIGNAGE_CLIENT_CONNECT_DONE, 3}, {SIGNAGE_CLIENT_STOP, 0},
                             {SIGNAGE_CLIENT_ESCAPEKEY_PRESSED, 0}, {SIGNAGE_CLIENT_CONNECT_DONE, 3}}) {
        SyncFrame frame;
        frame.id = id;
        frame.index = index;
        SyncFrameBytes bytes = EncodeSyncFrame(frame);
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size);
    }
    char folder[] = "/tmp/sync-post-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    std::string file = std::string(folder) + "/body";
    std::ofstream(file, std::ios::binary) << body;

    testing::internal::CaptureStderr();
    platform::ChildProcess curl;
    platform::ChildProcess::Options options;
    options.output = platform::ChildStream::Discard;
    options.errors = platform::ChildStream::Discard;
    auto code = platform::ChildProcess::run(
        curl, {"curl", "-s", "--max-time", "10", "-H", "Content-Type: application/octet-stream", "--data-binary",
               "@" + file, "http://127.0.0.1:" + std::to_string(kPort) + "/sync"},
        options, 20s);
    // Whatever else happens, the stop would reach slave 2 within this time.
    EXPECT_FALSE(waitFor([&] { return two.count(WM_STOPPLAY) > 0; }, 1500ms));
    std::string log = testing::internal::GetCapturedStderr();
    std::remove(file.c_str());
    ::rmdir(folder);

    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0) << "curl had an answer";
    EXPECT_EQ(linesMatching(log, R"(Received Data from client \[ 127\.0\.0\.1 \] is :POST /sync HTTP/1\.1.*connection closed)"),
              1u)
        << log;
    EXPECT_EQ(linesMatching(log, "Received Data from client"), 1u) << log;
    EXPECT_FALSE(reported(master, 3));
    EXPECT_FALSE(complete(master));
    EXPECT_EQ(master.count(WM_PLSYNCPTM), 0u);
    EXPECT_EQ(two.count(WM_STOPPLAY), 0u);
    EXPECT_TRUE(master.toChannelManager().empty());
    EXPECT_TRUE(two.toChannelManager().empty());
    EXPECT_EQ(master.with([](CPlstSyncMgr& m) { return m.Server()->Clients().size(); }), 1u);
}

TEST(SyncIntruders, JunkStreamedWithoutPauseHoldsNoTimerOffAndIsLoggedOnce) {
    // Text made elsewhere: no magic in it, so none of it is a frame.
    std::ifstream license("/usr/share/common-licenses/GPL-3", std::ios::binary);
    std::string junk((std::istreambuf_iterator<char>(license)), std::istreambuf_iterator<char>());
    ASSERT_GT(junk.size(), 30000u);

    Member master;
    master.make(groupInfo(1, 3, true));
    TickWatch tick(master, 50ms);
    TickWatch redraw(master, 50ms, TickWatch::kRedrawPriority);
    RawPeer streamer(kPort);
    streamer.send(SIGNAGE_CLIENT_CONNECT_DONE, 2);  // a member, so it stays
    ASSERT_TRUE(waitFor([&] { return reported(master, 2); }));

    testing::internal::CaptureStderr();
    tick.longestGap();
    redraw.longestGap();
    std::atomic<bool> streaming{true};
    std::thread writer([&] {
        int flags = MSG_NOSIGNAL;
        while (streaming && ::send(streamer.fd(), junk.data(), junk.size(), flags) > 0) {
        }
    });
    // A real member joins meanwhile.
    Member three;
    three.make(groupInfo(3, 3, false));
    bool joined = waitFor([&] { return master.count(WM_PLSYNCPTM) == 1; });
    auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    auto longest = tick.longestGap();
    auto longestRedraw = redraw.longestGap();
    size_t ticks = tick.ticks();
    streaming = false;
    ::shutdown(streamer.fd(), SHUT_WR);
    writer.join();
    std::string log = testing::internal::GetCapturedStderr();

    std::cout << "while junk streamed: longest gap " << longest.count() << " ms between ticks, "
              << longestRedraw.count() << " ms between redraws\n";
    EXPECT_TRUE(joined);
    // 50 ms ticks; a bound that only a held-off timer misses.
    EXPECT_LT(longest, 1000ms) << ticks << " ticks";
    EXPECT_LT(longestRedraw, 1000ms) << redraw.ticks() << " redraws";
    EXPECT_EQ(linesMatching(log, R"(Received Data from client \[ 127\.0\.0\.1 \] is :)"), 1u)
        << linesMatching(log, "Received Data") << " junk lines";
    EXPECT_TRUE(master.toChannelManager().empty());
}

TEST(SyncIntruders, AFloodOfSilentConnectionsIsCappedAndClosedAndARealSlaveJoins) {
    platform::raiseDescriptorLimit();
    Member master;
    master.make(groupInfo(1, 2, true));
    TickWatch tick(master, 50ms);

    // A neighbour opens 1,100 connections and says nothing.
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 1100; ++i) {
        flood.push_back(std::make_unique<RawPeer>(kPort, kNeighbour));
        ASSERT_TRUE(flood.back()->connected()) << i;
    }
    // A real slave joins at once, the flood notwithstanding.
    Member two;
    two.make(groupInfo(2, 2, false));
    size_t most = 0;
    bool joined = waitFor([&] {
        most = std::max(most, master.with([](CPlstSyncMgr& m) { return m.Server()->Clients().size(); }));
        return master.count(WM_PLSYNCPTM) == 1;
    });
    EXPECT_TRUE(joined);
    EXPECT_EQ(two.count(WM_STOPPLAY), 0u);

    // Every silent connection is closed: those beyond the neighbour's share at once, the others
    // once they have had their time to report.
    auto started = std::chrono::steady_clock::now();
    size_t open = 0;
    for (auto& peer : flood) open += !peer->closedWithin(std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                           started + 20s - std::chrono::steady_clock::now())));
    EXPECT_EQ(open, 0u);
    most = std::max(most, master.with([](CPlstSyncMgr& m) { return m.Server()->Clients().size(); }));
    EXPECT_LE(most, 1 + CSyncServer::kUnreportedPerAddress);
    EXPECT_EQ(master.with([](CPlstSyncMgr& m) { return m.Server()->Clients().size(); }), 1u);
    EXPECT_TRUE(complete(master));
    EXPECT_LT(tick.longestGap(), 1000ms);
}

}  // namespace
