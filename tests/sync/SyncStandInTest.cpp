// One real player of a synchronised schedule on a virtual screen, with a fake channel manager and
// a stand-in for the rest of its group that speaks the frames by hand: a slave stops when its
// master stops the group, an entry whose group never starts still ends and the next entry follows,
// and a PLAYNOW master starts its canvas over for the group when the group completes again. The
// binary runs in a network namespace of its own where it may, so the group port on loopback meets
// nothing else on the machine.
#include <gtest/gtest.h>

#include "GroupClock.h"
#include "PrivateNetwork.h"
#include "RawSyncPeer.h"
#include "SYSTEMTIME.h"

// Xlib after GoogleTest and the sync headers: its macros (None, Status) clash with names there.
#include "OnePlayerTest.h"

namespace {

using namespace painter_test;
using sync_test::RawListener;
using sync_test::RawPeer;

const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new refitor_test::PrivateNetwork);

constexpr int kGroupPort = 7000;  // master channel 1
constexpr long kRed = 0xE61E1E;
const std::string kEntry = "|3|Morning|7|Lobby|Canvas|ch01\n", kSecondEntry = "|4|Morning2|8|Lobby2|Canvas|ch01\n";

// The master's clock, as it answers a slave's report.
SyncFrame clockFrame() {
    SyncFrame frame;
    frame.id = SIGNAGE_SERVER_PUSH_REFERENCECLOCK;
    frame.clock = systemtime::FromUs(GroupClock::SystemUs());
    return frame;
}

// The master starts canvas pass `index` a second from now.
SyncFrame nextFrame(int32_t index) {
    SyncFrame frame;
    frame.id = SIGNAGE_SERVER_PLAYLIST_NEXT;
    frame.index = index;
    int64_t now = GroupClock::SystemUs();
    frame.clock = systemtime::FromUs(now);
    frame.playStart = systemtime::FromUs(now + 1000000);
    frame.preparationMs = 1000;
    return frame;
}

class SyncStandInTest : public OnePlayerTest {
protected:
    // A show of one picture whose schedule is synchronised: this player is member `index` of two,
    // the master at 127.0.0.1 on channel 1.
    std::string show(int index, const std::vector<std::string>& options) {
        std::vector<std::string> all = {"--pictures", "1", "--sync",
                                        std::string("127.0.0.1,") + (index == 1 ? "1" : "0") + ",2," +
                                            std::to_string(index) + ",1"};
        all.insert(all.end(), options.begin(), options.end());
        std::string path = writeShow(m_installation.root() + "/show", all);
        EXPECT_FALSE(path.empty());
        return path;
    }
    void start(const std::string& schedule) {
        m_player = std::make_unique<Player>(std::vector<std::string>{"ch01"});
        ASSERT_EQ(m_manager.waitFor(textStarting("RqAnySched"), 1, 10s).size(), 1u);
        ASSERT_EQ(sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n"), 0);
    }

    // Two entries of 3 s, each shorter than its canvas, on a slave; `master` (if any) takes the
    // slave's report and answers it, but never starts the group. Each entry still ends on time,
    // its prepared zones go, and the next one follows.
    void entriesWithoutTheirGroupEnd(RawListener* master) {
        start(show(2, {"--entries", "2", "--start-in", "0", "--duration", "3", "--canvas-duration", "30"}));
        std::unique_ptr<RawPeer> slave;
        if (master) {
            slave = master->accept(20s);
            ASSERT_TRUE(slave);
            ASSERT_TRUE(slave->receiveUntil(SIGNAGE_CLIENT_CONNECT_DONE, 10s));
            slave->send(clockFrame());
        }
        ASSERT_TRUE(logged("Prepare( pstCnvs pCnvs ) return TRUE"));
        EXPECT_EQ(waitStatus("SchdEnded", kEntry).size(), 1u) << "the first entry never ended";
        ASSERT_EQ(waitStatus("SchdStarted", kSecondEntry).size(), 1u) << "the second entry never started";
        EXPECT_EQ(waitStatus("SchdEnded", kSecondEntry).size(), 1u);
        EXPECT_NE(m_player->log().find("CPainter::CloseAll(pstCnvs pCnvs) Start"), std::string::npos);
        // Nothing of it played: the group never started it.
        EXPECT_EQ(m_player->log().find("[ZN] canvas started"), std::string::npos);
    }

    // A master of two whose stand-in slave has reported and whose canvas plays for the group; the
    // slave then reports again, as one that came back does, and the group is complete again.
    // `restarts`: the master starts the canvas over for the group.
    void groupCompletesAgain(const char* type, bool restarts) {
        start(show(1, {"--type", type, "--canvas-duration", "60"}));
        ASSERT_TRUE(logged("Server started,Listening!"));
        RawPeer slave(kGroupPort);
        ASSERT_TRUE(slave.connected());
        slave.send(SIGNAGE_CLIENT_CONNECT_DONE, 2);
        ASSERT_TRUE(slave.receiveUntil(SIGNAGE_SERVER_PUSH_REFERENCECLOCK, 10s));
        ASSERT_TRUE(slave.receiveUntil(SIGNAGE_SERVER_PLAYLIST_NEXT, 15s)) << "the group never started";
        ASSERT_TRUE(logged("[ZN] canvas started"));
        ASSERT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 5s));

        size_t from = mark();
        slave.send(SIGNAGE_CLIENT_CONNECT_DONE, 2);
        ASSERT_TRUE(logged("[WM_PLSYNCPTM])", from));
        EXPECT_EQ(slave.receiveUntil(SIGNAGE_SERVER_PLAYLIST_NEXT, 6s), restarts);
        EXPECT_EQ(logged("[ZN] canvas start at group time", from, restarts ? 5s : 0s), restarts);
        // The canvas plays on either way.
        EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 5s));
    }
};

// The master stops the group while a slave plays a PLAYNOW entry shorter than its canvas (its
// schedule end is armed): the slave ends the entry at once.
TEST_F(SyncStandInTest, ASlaveEndsItsEntryWhenTheMasterStopsTheGroup) {
    RawListener master(kGroupPort);
    ASSERT_TRUE(master.listening());
    start(show(2, {"--type", "PLAYNOW", "--duration", "60", "--canvas-duration", "120"}));
    auto slave = master.accept(20s);
    ASSERT_TRUE(slave);
    ASSERT_TRUE(slave->receiveUntil(SIGNAGE_CLIENT_CONNECT_DONE, 10s));
    slave->send(clockFrame());
    slave->send(nextFrame(0));
    ASSERT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 10s));
    ASSERT_TRUE(logged("[ZN] canvas started"));

    size_t from = mark();
    slave->send(SIGNAGE_SERVER_STOP);
    ASSERT_TRUE(logged("Start WM_STOPPLAY", from));
    EXPECT_TRUE(logged("SetTimerScheduleEnd()", from, 5s));
    EXPECT_EQ(waitStatus("SchdEnded", kEntry, 1, 5s).size(), 1u);
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, 0}}, 5s)) << "the slave plays on";
}

TEST_F(SyncStandInTest, AnEntryWhoseMasterNeverComesEnds) { entriesWithoutTheirGroupEnd(nullptr); }

TEST_F(SyncStandInTest, AnEntryWhoseMasterNeverStartsTheGroupEnds) {
    RawListener master(kGroupPort);
    ASSERT_TRUE(master.listening());
    entriesWithoutTheirGroupEnd(&master);
}

TEST_F(SyncStandInTest, APlaynowMasterStartsItsCanvasOverWhenTheGroupCompletesAgain) {
    groupCompletesAgain("PLAYNOW", true);
}

TEST_F(SyncStandInTest, ANormalMasterPlaysOnWhenTheGroupCompletesAgain) { groupCompletesAgain("NORMAL", false); }

}  // namespace
