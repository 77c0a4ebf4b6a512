// The player on a virtual screen with a movie region over its pictures: the clip plays at its
// region, and "CaptureOverlay" from the agent writes the screen, movie included, as a 400-pixel
// JPEG and is acknowledged once; a second request during a capture is refused.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ShowHarness.h"

using namespace painter_test;

namespace {

constexpr long kRed = 0xE61E1E, kMagenta = 0xFF00FF;

bool near(long a, long b, int tolerance = 40) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

long rgbAt(GdkPixbuf* picture, int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                      x * gdk_pixbuf_get_n_channels(picture);
    return (long(p[0]) << 16) | (long(p[1]) << 8) | p[2];
}

class MovieShowTest : public testing::Test {
protected:
    Installation m_installation;
    FakeWindow m_manager{"Channel_Manager"};
    FakeWindow m_launcher{"VitrelPlayerLauncher"};
    FakeWindow m_agent{"Halvex"};
    ScreenPixels m_screen;
};

TEST_F(MovieShowTest, MoviePlaysAtItsRegionAndTheCaptureShowsIt) {
    std::string schedule = writeShow(m_installation.root() + "/show",
                                     {"--pictures", "2", "--movie", "640x360+100+100", "--clip", "320x180"});
    ASSERT_FALSE(schedule.empty());
    Player player({"ch01"});
    ASSERT_EQ(m_manager.waitFor(textStarting("RqAnySched"), 1, 8s).size(), 1u);
    const auto scheduleSent = Clock::now();
    ASSERT_EQ(sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n"), 0);
    // the clip stretched over its region, the picture beside and below it
    auto magenta = [&](int x, int y) { return near(m_screen.pixel(x, y), kMagenta); };
    auto deadline = Clock::now() + 10s;
    while (!(magenta(105, 105) && magenta(735, 455)) && Clock::now() < deadline) player.log();
    ASSERT_TRUE(magenta(105, 105) && magenta(735, 455)) << std::hex << m_screen.pixel(105, 105);
    EXPECT_TRUE(near(m_screen.pixel(95, 95), kRed));
    EXPECT_TRUE(near(m_screen.pixel(745, 465), kRed));

    // The launcher hears the player every 3 s through the movie's start: the movie zone's own
    // first heartbeat comes 5 s after it is made, and the watchdog does not hold back meanwhile.
    const auto isHeartbeat = [&](const Received& r) { return r.msg == 1036 && r.at >= scheduleSent; };
    const auto beats = m_launcher.waitFor(isHeartbeat, 3, 12s);
    ASSERT_EQ(beats.size(), 3u);
    auto previous = scheduleSent;
    for (const Received& beat : beats) {
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(beat.at - previous).count(), 4500);
        previous = beat.at;
    }
    EXPECT_EQ(player.log().find("bisVideoPlaying=0"), std::string::npos) << player.log();

    const std::string capture = m_installation.root() + "/work/ScreenCapture.jpg";
    std::filesystem::remove(capture);
    // Answered at once; the second request comes while the first capture still runs.
    ASSERT_EQ(sendBytes("ChPlayer_ch01", std::string("CaptureOverlay") + '\0', 2), 0);
    ASSERT_EQ(sendBytes("ChPlayer_ch01", std::string("CaptureOverlay") + '\0', 2), 0);
    auto acks = m_agent.waitFor(
        [](const Received& r) { return r.msg == platform::WM_COPYDATA && r.text == "AckCaptureOverlay"; }, 1, 10s);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].dwData, 2u);
    EXPECT_NE(player.waitForLog("ThreadCaptureMerge is already working..."), std::string::npos);

    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(capture.c_str(), &error);
    ASSERT_TRUE(picture) << (error ? error->message : "");
    // The X screen is 1920 x 1080: 400 x 225, the movie from (21, 21) to (154, 96).
    EXPECT_EQ(gdk_pixbuf_get_width(picture), 400);
    EXPECT_EQ(gdk_pixbuf_get_height(picture), 225);
    EXPECT_TRUE(near(rgbAt(picture, 88, 58), kMagenta)) << std::hex << rgbAt(picture, 88, 58);
    EXPECT_TRUE(near(rgbAt(picture, 10, 150), kRed)) << std::hex << rgbAt(picture, 10, 150);
    g_object_unref(picture);
    EXPECT_FALSE(std::filesystem::exists(capture + ".part"));
    // no second acknowledgement for the refused request
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_agent.waitFor([](const Received& r) { return r.text == "AckCaptureOverlay"; }, 2, 0ms).size(), 1u);
}

}  // namespace
