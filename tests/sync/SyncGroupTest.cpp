// A master and its slaves on loopback: real sockets, real timers, each manager on a main thread of
// its own. The binary runs in a network namespace of its own where it may, so the group ports
// meet nothing else on the machine.

#include "SyncGroupKit.h"

#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "CWinSocket.h"
#include "platform/Window.h"

namespace {

using namespace sync_test;

const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new refitor_test::PrivateNetwork);

constexpr int kPort = 7001;  // master channel 2

TEST(SyncGroup, SlavesReportOnceTheyHoldACanvasAndTheGroupCompletesOnTheMastersClock) {
    Member master, two, three;
    three.holdsCanvas = false;
    master.make(groupInfo(1, 3, true));
    // The master's PC clock runs 7 s ahead of ours: the group follows it, no PC clock is touched.
    master.with([](CPlstSyncMgr& m) {
        int64_t local = GroupClock::LocalUs();
        m.Server()->Clock().TakeExchange(GroupClock::SystemUs() + 7000000, local, local);
        return 0;
    });
    two.make(groupInfo(2, 3, false));
    three.make(groupInfo(3, 3, false));

    // Both connect; only the one with something to play reports, the other asks for schedules.
    ASSERT_TRUE(waitFor([&] { return three.with([](CPlstSyncMgr& m) { return m.GroupComplete(); }); }));
    ASSERT_TRUE(waitFor([&] { return master.with([](CPlstSyncMgr& m) { return m.MemberReported(2); }); }));
    EXPECT_GT(three.count(WM_PLSYNCRQSCED), 0u);
    ASSERT_TRUE(waitFor([&] { return two.with([](CPlstSyncMgr& m) { return m.Client()->ClockReceived(); }); }));
    EXPECT_FALSE(master.with([](CPlstSyncMgr& m) { return m.MemberReported(3) || m.GroupComplete(); }));
    EXPECT_EQ(master.count(WM_PLSYNCPTM), 0u);

    three.holdsCanvas = true;
    ASSERT_TRUE(waitFor([&] { return master.count(WM_PLSYNCPTM) > 0; }));
    EXPECT_TRUE(master.with([](CPlstSyncMgr& m) { return m.MemberReported(3) && m.GroupComplete(); }));
    EXPECT_EQ(master.with([](CPlstSyncMgr& m) { return m.SlavePairs(); }), 2);
    ASSERT_TRUE(waitFor([&] { return three.with([](CPlstSyncMgr& m) { return m.Client()->ClockReceived(); }); }));

    // Every group clock reads the master's time (7 s ahead of the PC clocks), within what the
    // round trip of its exchange leaves open (and the millisecond the wire cuts). The clocks are
    // compared through their offsets to the steady clock all threads share, which no one steps.
    EXPECT_NEAR(master.with([](CPlstSyncMgr& m) { return m.Clock().NowUs() - GroupClock::SystemUs(); }), 7000000,
                50000);
    int64_t masterOffset = master.with([](CPlstSyncMgr& m) { return m.Clock().OffsetUs(); });
    for (Member* slave : {&two, &three}) {
        int64_t roundTrip = slave->with([](CPlstSyncMgr& m) { return m.Clock().RoundTripUs(); });
        EXPECT_NEAR(slave->with([](CPlstSyncMgr& m) { return m.Clock().OffsetUs(); }), masterOffset,
                    roundTrip / 2 + 1500);
    }

    // The master starts the next canvas: every member is told, with one start time.
    EXPECT_TRUE(master.with([](CPlstSyncMgr& m) { return m.PlayNext(0); }));
    for (Member* m : {&master, &two, &three})
        ASSERT_TRUE(waitFor([&] { return m->count(WM_PLSYNCNEXT) == 1; }));
    EXPECT_EQ(two.wParams(WM_PLSYNCNEXT), std::vector<uint64_t>{0});
    int64_t start = master.with([](CPlstSyncMgr& m) { return m.PlayStartUs(); });
    int64_t groupNow = master.with([](CPlstSyncMgr& m) { return m.Clock().NowUs(); });
    EXPECT_GT(start, groupNow);  // a second of preparation ahead
    EXPECT_LT(start, groupNow + 1000000);
    for (Member* m : {&two, &three}) {
        // The very instant the master starts at, though the frames carry whole milliseconds.
        EXPECT_EQ(m->with([](CPlstSyncMgr& s) { return s.PlayStartUs(); }), start);
        EXPECT_TRUE(m->with([](CPlstSyncMgr& s) { return s.SyncStarted(); }));
        double wait = 0;
        EXPECT_FALSE(m->with([&](CPlstSyncMgr& s) { return s.GetPlayStartDiff(wait); }));
        EXPECT_GT(wait, 0.0);
        EXPECT_LE(wait, 1000.0);
    }
}

TEST(SyncGroup, EscapeAndStopReachTheWholeGroup) {
    Member master, two, three;
    master.make(groupInfo(1, 3, true));
    two.make(groupInfo(2, 3, false));
    three.make(groupInfo(3, 3, false));
    ASSERT_TRUE(waitFor([&] { return master.count(WM_PLSYNCPTM) > 0; }));

    // Escape on slave 2 (which has handled it itself): the master and slave 3 tell their channel managers.
    two.escapeHandled = true;
    two.with([](CPlstSyncMgr& m) {
        m.kx_ipc_send_slaveescapekeypressed();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return master.toChannelManager() == std::vector<std::string>{"Escapekey"}; }));
    ASSERT_TRUE(waitFor([&] { return three.toChannelManager() == std::vector<std::string>{"Escapekey"}; }));
    EXPECT_TRUE(two.toChannelManager().empty());

    // Slave 3 stops: the master stops every slave.
    three.with([](CPlstSyncMgr& m) {
        m.kx_ipc_send_slaverequeststop();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return two.count(WM_STOPPLAY) == 1 && three.count(WM_STOPPLAY) == 1; }));
    // And the master's own stop.
    master.with([](CPlstSyncMgr& m) {
        m.kx_ipc_send_serverstop();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return two.count(WM_STOPPLAY) == 2 && three.count(WM_STOPPLAY) == 2; }));
    EXPECT_EQ(master.count(WM_STOPPLAY), 0u);
}

TEST(SyncGroup, SlavesReturnToARestartedMaster) {
    Member master, two, three;
    master.make(groupInfo(1, 3, true));
    two.make(groupInfo(2, 3, false));
    three.make(groupInfo(3, 3, false));
    ASSERT_TRUE(waitFor([&] { return master.count(WM_PLSYNCPTM) > 0; }));

    master.destroy();
    for (Member* m : {&two, &three})
        ASSERT_TRUE(waitFor([&] { return !m->with([](CPlstSyncMgr& s) { return s.GroupComplete(); }); }));
    auto restarted = std::chrono::steady_clock::now();
    Member again;
    again.make(groupInfo(1, 3, true));
    ASSERT_TRUE(waitFor([&] { return again.count(WM_PLSYNCPTM) > 0; }, 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - restarted, 15s);
    for (Member* m : {&two, &three})
        ASSERT_TRUE(waitFor([&] { return m->with([](CPlstSyncMgr& s) { return s.Client()->ClockReceived(); }); }));
}

TEST(SyncGroup, TheMasterActsOnlyOnMembersFramesAndRecordsEachHandleOnce) {
    Member master;
    master.make(groupInfo(1, 3, true));
    RawPeer slave(kPort);
    ASSERT_TRUE(slave.connected());

    // Not a member yet: a heartbeat goes unanswered, the clock request is answered.
    slave.send(SIGNAGE_CLIENT_HEARTBEAT);
    slave.send(SIGNAGE_CLIENT_ESCAPEKEY_PRESSED);
    slave.send(SIGNAGE_CLIENT_GET_REFERENCECLOCK);
    auto answers = slave.receive(3s, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, SIGNAGE_SERVER_PUSH_REFERENCECLOCK);
    EXPECT_TRUE(slave.receive(300ms).empty());
    EXPECT_TRUE(master.toChannelManager().empty());

    // A handle outside the group is no report; 1,000 bytes of text change nothing either.
    slave.send(SIGNAGE_CLIENT_CONNECT_DONE, 9);
    slave.send(SIGNAGE_CLIENT_CONNECT_DONE, 0);
    std::string text(1000, 'q');
    slave.sendBytes(text.data(), text.size());
    EXPECT_TRUE(slave.receive(500ms).empty());
    EXPECT_EQ(master.with([](CPlstSyncMgr& m) { return m.SlavePairs(); }), 0);

    // Reported twice, in one write: two clock answers, one pair.
    std::vector<uint8_t> both;
    for (int i = 0; i < 2; ++i) {
        SyncFrame frame;
        frame.id = SIGNAGE_CLIENT_CONNECT_DONE;
        frame.index = 2;
        SyncFrameBytes bytes = EncodeSyncFrame(frame);
        both.insert(both.end(), bytes.data(), bytes.data() + bytes.size);
    }
    slave.sendBytes(both.data(), both.size());
    answers = slave.receive(3s, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].id, SIGNAGE_SERVER_PUSH_REFERENCECLOCK);
    EXPECT_EQ(master.with([](CPlstSyncMgr& m) { return m.SlavePairs(); }), 1);
    EXPECT_TRUE(master.with([](CPlstSyncMgr& m) { return m.MemberReported(2) && !m.MemberReported(3); }));

    // A member's heartbeat is answered; its Escape goes to every slave.
    slave.send(SIGNAGE_CLIENT_HEARTBEAT);
    slave.send(SIGNAGE_CLIENT_ESCAPEKEY_PRESSED);
    answers = slave.receive(3s, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].id, SIGNAGE_SERVER_HEART_BEAT);
    EXPECT_EQ(answers[1].id, SIGNAGE_SERVER_ESCAPEKEY_PRESSED);
    ASSERT_TRUE(waitFor([&] { return !master.toChannelManager().empty(); }));

    // LAST SHOT closes the table: a later handle is answered and counted, not recorded.
    ASSERT_TRUE(waitFor([&] { return master.with([](CPlstSyncMgr& m) { return m.SlavePairs(); }) == 226; }));
    {
        RawPeer late(kPort);
        late.send(SIGNAGE_CLIENT_CONNECT_DONE, 3);
        answers = late.receive(3s, 1);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(waitFor([&] { return master.count(WM_PLSYNCPTM) > 0; }));
        EXPECT_EQ(master.with([](CPlstSyncMgr& m) { return m.Server()->Clients().size(); }), 2u);
    }
    // A slave that leaves takes its place in the group with it.
    ASSERT_TRUE(waitFor([&] { return !master.with([](CPlstSyncMgr& m) { return m.GroupComplete(); }); }));
    EXPECT_EQ(master.with([](CPlstSyncMgr& m) { return m.Server()->Clients().size(); }), 1u);
    EXPECT_FALSE(master.with([](CPlstSyncMgr& m) { return m.MemberReported(3); }));
}

TEST(SyncGroup, StrangersAreTurnedAway) {
    Member master;
    master.make(groupInfo(1, 2, true), [](const std::string&) { return false; });
    RawPeer stranger(kPort);
    ASSERT_TRUE(stranger.connected());
    stranger.send(SIGNAGE_CLIENT_GET_REFERENCECLOCK);
    EXPECT_TRUE(stranger.receive(3s).empty());
    EXPECT_TRUE(stranger.closed());
}

TEST(SyncGroup, PlaylistHostAndTheIncompleteGroup) {
    Member host;
    host.scheduleSync = false;
    host.playlistSync = true;
    host.make(groupInfo(1, 2, true));
    // Before the group is complete the start difference is left as it was.
    double untouched = 42.0;
    EXPECT_TRUE(host.with([&](CPlstSyncMgr& m) { return m.GetPlayStartDiff(untouched); }));
    EXPECT_EQ(untouched, 42.0);
    EXPECT_FALSE(host.with([](CPlstSyncMgr& m) { return m.PlayNext(0); }));

    RawPeer slave(kPort);
    slave.send(SIGNAGE_CLIENT_CONNECT_DONE, 2);
    ASSERT_TRUE(waitFor([&] { return host.count(WM_PLSYNCPTM) > 0; }));
    slave.receive(2s, 1);  // the clock

    // The host of a playlist outside a synchronised schedule tells its slaves and not itself.
    EXPECT_FALSE(host.with([](CPlstSyncMgr& m) { return m.PlayNext(3); }));
    auto frames = slave.receive(3s, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, SIGNAGE_SERVER_PLAYLIST_NEXT);
    EXPECT_EQ(frames[0].index, 3);
    EXPECT_EQ(frames[0].preparationMs, 1000);
    EXPECT_EQ(host.count(WM_PLSYNCNEXT), 0u);

    // Play: PLAYLIST_PLAY to the slaves, WM_PLSYNCSTART to itself.
    EXPECT_TRUE(host.with([](CPlstSyncMgr& m) { return m.Play(); }));
    frames = slave.receive(3s, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, SIGNAGE_SERVER_PLAYLIST_PLAY);
    EXPECT_EQ(frames[0].index, 0);
    ASSERT_TRUE(waitFor([&] { return host.count(WM_PLSYNCSTART) == 1; }));
    EXPECT_TRUE(host.with([](CPlstSyncMgr& m) { return m.PlayStarted(); }));
    // The start moves on by one replay period when asked.
    int64_t before = host.with([](CPlstSyncMgr& m) { return m.PlayStartUs(); });
    host.with([](CPlstSyncMgr& m) {
        m.UpdateStarttime(9900);
        return 0;
    });
    EXPECT_EQ(host.with([](CPlstSyncMgr& m) { return m.PlayStartUs(); }), before + 9900000);
}

// A listening socket of the test's own at a group port (127.0.0.1).
int listenAt(int port, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(SyncSocket, AConnectEndsWithinItsLimitAndTheLoopRunsMeanwhile) {
    platform::MessageLoop& loop = platform::MessageLoop::current();
    int ticks = 0;
    std::vector<int64_t> connects;
    platform::Window window([&](const platform::Message& m) -> std::int64_t {
        if (m.msg == platform::WM_TIMER) ++ticks;
        if (m.msg == WM_SOCKETEVENT && WSAGETSELECTEVENT(m.lParam) == FD_CONNECT) connects.push_back(m.lParam);
        return 0;
    });
    window.setTimer(1, 100);

    // Nobody listens: refused at once, which the client counts as "server not found".
    CSyncClient refused(7002, window.id());
    ASSERT_EQ(refused.Connect("127.0.0.1"), ISocket::kConnectPending);
    ASSERT_TRUE(testing_support::runUntil([&] { return !connects.empty(); }));
    EXPECT_EQ(WSAGETSELECTERROR(connects[0]), ECONNREFUSED);
    EXPECT_EQ(refused.ConnectEnded(WSAGETSELECTERROR(connects[0])), 2);
    EXPECT_FALSE(refused.Connected());

    // A listener whose queue is full drops the handshake: the connect gives up after its limit.
    int listener = listenAt(7003, 0);
    ASSERT_GE(listener, 0);
    RawPeer filler(7003);
    ASSERT_TRUE(filler.connected());
    connects.clear();
    ticks = 0;
    CWinSocket socket(7003, window.id());
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(socket.Connect("127.0.0.1"), ISocket::kConnectPending);
    ASSERT_TRUE(testing_support::runUntil([&] { return !connects.empty(); }, 20s));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(WSAGETSELECTERROR(connects[0]), ETIMEDOUT);
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 9s);
    EXPECT_GE(ticks, 25);  // the loop went on while the connect was under way
    EXPECT_EQ(socket.Socket(), INVALID_SOCKET);
    EXPECT_FALSE(CSyncClient(7000, window.id()).Connect("not an address") == ISocket::kConnectPending);
    close(listener);
    (void)loop;
}

TEST(SyncGroup, ASlaveWhoseHeartbeatsGoUnansweredConnectsAgain) {
    int listener = listenAt(7000, 4);
    ASSERT_GE(listener, 0);
    Member slave;
    slave.make(groupInfo(2, 2, false, 1));
    // A master that answers the report and then keeps silent.
    auto acceptOne = [&]() -> int {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) return -1;
        return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    };
    int first = acceptOne();
    ASSERT_GE(first, 0);
    uint8_t buffer[1000];
    pollfd p{first, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0);
    ASSERT_GT(recv(first, buffer, sizeof buffer, 0), 0);  // CONNECT_DONE
    SyncFrame clock;
    clock.id = SIGNAGE_SERVER_PUSH_REFERENCECLOCK;
    clock.clock = systemtime::FromUs(GroupClock::SystemUs());
    SyncFrameBytes bytes = EncodeSyncFrame(clock);
    send(first, bytes.data(), bytes.size, MSG_NOSIGNAL);
    ASSERT_TRUE(waitFor([&] { return slave.with([](CPlstSyncMgr& m) { return m.Client()->ClockReceived(); }); }));
    // Three heartbeat periods later the slave drops the link and comes back.
    auto silent = std::chrono::steady_clock::now();
    int second = acceptOne();
    ASSERT_GE(second, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - silent, 25s);
    // The old connection was closed after its unanswered heartbeats.
    ssize_t n = 0;
    while ((n = recv(first, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    }
    EXPECT_EQ(n, 0);
    close(first);
    close(second);
    close(listener);
}

}  // namespace
