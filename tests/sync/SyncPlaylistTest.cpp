// A synchronised playlist played by a host and a slave, each on a PC of its own (a network
// namespace, an X server and a channel manager of its own): the host starts the list for the
// group, steps it, and both start every canvas at one time of the group clock.

#include <gtest/gtest.h>

// Xlib after GoogleTest: its macros (None, Status) clash with names there.
#include "SyncPlayersKit.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>

namespace {

using namespace sync_players;

// The playlist's canvases, one picture each (showkit's colours).
constexpr long kColours[] = {0xE61E1E, 0x1EC828, 0x283CE6};
constexpr int kCanvasSeconds = 3;

std::string writePlaylistShow(const std::string& root, const std::string& masterIp, int index) {
    std::string sync = masterIp + "," + (index == 1 ? "1" : "0") + ",2," + std::to_string(index) + ",1";
    std::vector<std::string> argv = {"python3", std::string(std::getenv("VITREL_SOURCE_DIR")) + "/tests/painter/showkit.py",
                                     root + "/show", "--playlist", "3", "--plst-sync", sync, "--type", "PLAYNOW",
                                     "--duration", "0", "--size", "640x360", "--entry-duration",
                                     std::to_string(kCanvasSeconds), "--canvas-duration", std::to_string(kCanvasSeconds)};
    std::string path;
    if (!run(argv, &path)) return {};
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

class SyncPlaylist : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and ip netns)";
        for (int i = 0; i < 2; ++i) {
            pcs[i] = std::make_unique<PlayerPc>(net.ns(i + 1));
            ASSERT_TRUE(pcs[i]->screen().ok());
            schedules[i] = writePlaylistShow(pcs[i]->root(), net.address(1), i + 1);
            ASSERT_FALSE(schedules[i].empty());
        }
    }
    void TearDown() override {
        if (!HasFailure()) return;
        for (int i = 0; i < 2; ++i)
            if (pcs[i]) keepLog("sync_playlist", i + 1, *pcs[i]);
    }
    PlayerPc& pc(int index) { return *pcs[index - 1]; }

    GroupNetwork net{2, 1};
    std::array<std::unique_ptr<PlayerPc>, 2> pcs;
    std::array<std::string, 2> schedules;
};

TEST_F(SyncPlaylist, HostAndSlaveStepThroughTheCanvasesTogether) {
    ASSERT_TRUE(pc(1).start());
    ASSERT_TRUE(pc(2).start());
    ASSERT_TRUE(pc(1).send("StartSchd|" + schedules[0]));
    ASSERT_TRUE(pc(2).send("StartSchd|" + schedules[1]));
    ASSERT_TRUE(pc(1).waitForLog("Host Playlist Sync Start", 30s));
    EXPECT_TRUE(pc(1).waitForReceived("SyncMsg|SyncStart", 5s));

    // Every canvas of the list, and the first again, appears on both screens at once.
    for (int step = 0; step < 4; ++step) {
        long colour = kColours[step % 3];
        std::array<Clock::time_point, 2> shown{};
        auto deadline = Clock::now() + 20s;
        for (int left = 2; left > 0 && Clock::now() < deadline;) {
            for (int i = 0; i < 2; ++i) {
                if (shown[i] != Clock::time_point{}) continue;
                if (pcs[i]->screen().pixel(320, 180) == colour) {
                    shown[i] = Clock::now();
                    --left;
                }
            }
        }
        for (int i = 0; i < 2; ++i)
            ASSERT_NE(shown[i], Clock::time_point{}) << "player " << i + 1 << " never showed canvas " << step % 3 + 1;
        auto apart = shown[0] > shown[1] ? shown[0] - shown[1] : shown[1] - shown[0];
        EXPECT_LT(apart, 250ms) << "canvas " << step % 3 + 1;
        std::cout << "canvas " << step % 3 + 1 << " within "
                  << std::chrono::duration_cast<std::chrono::microseconds>(apart).count() << " us\n";
    }

    // The slave stepped on the host's word, each at the group time the host chose.
    EXPECT_NE(pc(2).log().find("[WM_PLSYNCNEXT] m_nPlstNumber=0)"), std::string::npos);
    EXPECT_NE(pc(2).log().find("[WM_PLSYNCNEXT] m_nPlstNumber=2)"), std::string::npos);
    EXPECT_EQ(pc(1).log().find("[WM_PLSYNCNEXT]"), std::string::npos);
    auto hostStarts = groupStarts(pc(1).log()), slaveStarts = groupStarts(pc(2).log());
    ASSERT_GE(hostStarts.size(), 4u);
    ASSERT_GE(slaveStarts.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(slaveStarts[i], hostStarts[i]) << "canvas start " << i;
}

}  // namespace
