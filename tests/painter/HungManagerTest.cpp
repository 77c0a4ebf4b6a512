// A channel manager that takes the player's reports and never answers holds nothing up: commands
// from another program are carried out at once, the slides go on changing, the watchdog beats
// every 3 s, and each unanswered report is logged when its time is up.
#include <gtest/gtest.h>

#include "ShowHarness.h"

using namespace painter_test;

namespace {

constexpr long kRed = 0xE61E1E, kGreen = 0x1EC828;
constexpr int kX = 960, kY = 540;

// A command sent as another program sends it; how long the player took to carry it out.
std::chrono::milliseconds command(const std::string& text) {
    auto sent = Clock::now();
    EXPECT_EQ(sendText("ChPlayer_ch01", text), 0) << text;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
}

TEST(HungManagerTest, CommandsPaintingAndHeartbeatsGoOn) {
    Installation installation;
    FakeWindow launcher("VitrelPlayerLauncher");
    HungWindow manager(installation.root() + "/run", "Channel_Manager");
    ASSERT_TRUE(manager.listening());
    ScreenPixels screen;
    // one full-screen region whose two slides wipe into each other every second
    std::string schedule = writeShow(installation.root() + "/show", {"--pictures", "1", "--slides", "2",
                                                                      "--canvas-duration", "2", "--effect", "2"});
    ASSERT_FALSE(schedule.empty());
    Player player({"ch01"});
    // the player's first report now waits for an answer that never comes
    ASSERT_TRUE(manager.waitFor("RqAnySched", 10s)) << player.log();

    // A player waiting on its report would carry each command out only after 10 s, the time-out
    // of the report; limits this generous still show that it did not wait.
    EXPECT_LT(command("StartSchd|" + schedule + "\n"), 3s);
    EXPECT_NE(player.waitForLog("Received - StartSchd"), std::string::npos);
    // the slides change while the report of the start is still unanswered
    ASSERT_TRUE(screen.waitNear(kX, kY, kRed, 5s));
    ASSERT_TRUE(screen.waitNear(kX, kY, kGreen, 5s));
    ASSERT_TRUE(screen.waitNear(kX, kY, kRed, 5s));
    EXPECT_EQ(player.log().find("Channel Manager = CHANNEL|SchdStarted|"), std::string::npos);

    EXPECT_LT(command("StopSchd\n"), 3s);
    EXPECT_NE(player.waitForLog("Received - StopSchd"), std::string::npos);
    EXPECT_TRUE(screen.waitFor({{{kX, kY}, 0}}, 5s));
    EXPECT_LT(command("StartSchd|" + schedule + "\n"), 3s);
    EXPECT_TRUE(screen.waitNear(kX, kY, kRed, 5s));

    // The unanswered reports are logged when their time is up; the first is the request for work.
    EXPECT_NE(player.waitForLog("Channel_Manager: SendMessage timed out", 20s), std::string::npos);
    EXPECT_NE(player.waitForLog("[ERROR] Channel_1 Can't send WM_COPYDATA to Channel Manager = RqAnySched", 20s),
              std::string::npos);
    // the next report goes to the manager once the one before it has timed out
    EXPECT_TRUE(manager.waitFor("CHANNEL|SchdStarted|", 20s));

    // The watchdog beat all along.
    auto beats = launcher.waitFor([](const Received& r) { return r.msg == 1036; }, 5, 20s);
    ASSERT_EQ(beats.size(), 5u);
    for (size_t i = 1; i < beats.size(); ++i) {
        EXPECT_GE(beats[i].at - beats[i - 1].at, 2500ms);
        EXPECT_LE(beats[i].at - beats[i - 1].at, 6000ms);
    }
    // the end gives the reports still under way a moment, not their 10 s
    EXPECT_LT(command("Terminate\n"), 3s);
    EXPECT_EQ(player.waitForExit(5s), std::optional<int>(1));
}

}  // namespace
