// Playlists, canvas files started directly and message overlays, played by the real player on a
// virtual screen with a fake channel manager: what the screen shows and what the player reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ShowHarness.h"

using namespace painter_test;
namespace fs = std::filesystem;

namespace {

// The colours of the playlist canvases, in order (showkit's colours).
constexpr long kRed = 0xE61E1E, kGreen = 0x1EC828, kBlue = 0x283CE6, kYellow = 0xF0DC14;
constexpr long kMessage = 0x0000FF;

class PlaylistShowTest : public testing::Test {
protected:
    std::string show(const std::vector<std::string>& options, const std::string& folder = "show") {
        std::string path = writeShow(m_installation.root() + "/" + folder, options);
        EXPECT_FALSE(path.empty());
        return path;
    }
    void send(const std::string& command) { ASSERT_EQ(sendText("ChPlayer_ch01", command + "\n"), 0); }
    std::vector<Received> waitText(const std::string& head, size_t count = 1, std::chrono::milliseconds limit = 10s) {
        return m_manager.waitFor(textStarting(head), count, limit);
    }
    void startPlayer(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        m_player = std::make_unique<Player>(std::vector<std::string>{"ch01"}, std::string(), environment);
        ASSERT_EQ(m_manager.waitFor(textStarting("RqAnySched"), 1, 10s).size(), 1u);
    }
    // Waits until the middle of the screen shows `colour`, reading the player's log meanwhile.
    bool shows(long colour, std::chrono::milliseconds limit = 10s) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            m_player->log();
            if (m_screen.pixel(960, 540) == colour) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    struct ScreenBox {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Where the X window of this exact title lies on the screen (xdotool's geometry).
    static ScreenBox windowBox(const std::string& title) {
        platform::ChildProcess search;
        platform::ChildProcess::Options quiet;
        quiet.output = platform::ChildProcess::Stream::Capture;
        ScreenBox box;
        if (!platform::ChildProcess::run(search, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$",
                                                  "getwindowgeometry", "--shell"},
                                         quiet, 5s))
            return box;
        std::istringstream lines(search.output());
        for (std::string line; std::getline(lines, line);) {
            const size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = line.substr(0, equals);
            const int value = std::atoi(line.c_str() + equals + 1);
            if (key == "X") box.x = value;
            else if (key == "Y") box.y = value;
            else if (key == "WIDTH") box.width = value;
            else if (key == "HEIGHT") box.height = value;
        }
        return box;
    }
    bool waitWindow(const std::string& title, bool present, std::chrono::milliseconds limit) {
        for (auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(100ms))
            if (windowVisible(title) == present) return true;
        return false;
    }

    Installation m_installation;
    FakeWindow m_manager{"Channel_Manager"};
    painter_test::ScreenPixels m_screen;
    std::unique_ptr<Player> m_player;
};

TEST_F(PlaylistShowTest, ThreeCanvasesInTurnThenTheFirstAgain) {
    std::string schedule = show({"--playlist", "3", "--entry-duration", "2", "--canvas-duration", "2"});
    startPlayer();
    send("StartSchd|" + schedule);
    for (long colour : {kRed, kGreen, kBlue, kRed}) EXPECT_TRUE(shows(colour)) << std::hex << colour;
    auto started = waitText("CHANNEL|SchdStarted|", 4);
    auto ended = waitText("CHANNEL|SchdEnded|", 3);
    ASSERT_EQ(started.size(), 4u);
    ASSERT_EQ(ended.size(), 3u);
    // entry fields, then the canvas's own, for every canvas
    const char* names[] = {"|4|Rotation|20|Step1|PlayList|ch01\n", "|4|Rotation|21|Step2|PlayList|ch01\n",
                           "|4|Rotation|22|Step3|PlayList|ch01\n", "|4|Rotation|20|Step1|PlayList|ch01\n"};
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(started[i].text.ends_with(names[i])) << started[i].text;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(ended[i].text.ends_with(names[i])) << ended[i].text;
        EXPECT_LT(ended[i].at, started[i + 1].at);
    }
    send("StopSchd");
    EXPECT_EQ(waitText("CHANNEL|SchdEndedByStop|").size(), 1u);
    EXPECT_TRUE(shows(0));
}

// Between two canvases the last frame of the first stays until the next is on screen.
TEST_F(PlaylistShowTest, AStepShowsNoBlackScreen) {
    std::string schedule = show({"--playlist", "2", "--entry-duration", "2", "--canvas-duration", "2"});
    startPlayer();
    send("StartSchd|" + schedule);
    ASSERT_TRUE(shows(kRed));
    long seen = kRed;
    for (auto deadline = Clock::now() + 10s; seen == kRed && Clock::now() < deadline;) {
        m_player->log();
        seen = m_screen.pixel(960, 540);
    }
    EXPECT_EQ(seen, kGreen) << std::hex << seen;
}

TEST_F(PlaylistShowTest, AnEntryAheadWaitsForItsStart) {
    startPlayer();
    auto written = Clock::now();
    std::string schedule = show({"--playlist", "2", "--start-in", "3", "--entry-duration", "2", "--canvas-duration", "2"});
    send("StartSchd|" + schedule);
    auto started = waitText("CHANNEL|SchdStarted|");
    ASSERT_FALSE(started.empty());
    // the start is written in whole seconds, so it lies at least 2 s after the show was begun
    EXPECT_GE(started[0].at - written, 1900ms);
    EXPECT_TRUE(started[0].text.ends_with("|4|Rotation|20|Step1|PlayList|ch01\n")) << started[0].text;
    // the wait is logged in whole seconds (fewer when the show was slow to write), never as none
    const std::string& log = m_player->log();
    size_t at = log.find("SetTimer(TMID_WAITPLST, ");
    ASSERT_NE(at, std::string::npos);
    const std::string none = "SetTimer(TMID_WAITPLST, 0);";
    EXPECT_NE(log.substr(at, none.size()), none);
}

TEST_F(PlaylistShowTest, AnUnreadableCanvasShowsTheStandbyScreenAndTheNextStepGoesOn) {
    std::string schedule = show({"--playlist", "3", "--broken", "2", "--entry-duration", "2", "--canvas-duration", "2"});
    startPlayer();
    send("StartSchd|" + schedule);
    EXPECT_TRUE(shows(kRed));
    EXPECT_TRUE(shows(0));
    EXPECT_NE(m_player->waitForLog("Fail : StartPlaylistCanvas("), std::string::npos);
    EXPECT_TRUE(shows(kBlue));
    EXPECT_TRUE(m_player->running());
}

// Empty playlists, canvases without a duration or outside the playlist's folder: skipped, and a
// playlist with nothing left is refused without stepping at all.
TEST_F(PlaylistShowTest, CanvasesThatCannotBeSteppedAreSkipped) {
    std::string schedule = show({"--playlist", "2", "--entry-duration", "2", "--canvas-duration", "2"});
    const std::string playlist = m_installation.root() + "/show/Canvas/list.cpls";
    std::string text;
    {
        std::ifstream in(playlist);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // a third canvas of no duration and a fourth one level up
    std::string extra = "<Canvas Name=\"plc1.cts\" StartTime=\"4\" EndTime=\"4\" Duration=\"0\"/>"
                        "<Canvas Name=\"../Canvas/plc1.cts\" StartTime=\"5\" EndTime=\"7\" Duration=\"2\"/>";
    std::ofstream(playlist) << text.insert(text.rfind("</Playlist>"), extra);
    startPlayer();
    send("StartSchd|" + schedule);
    EXPECT_NE(m_player->waitForLog("Playlist canvas plc1.cts has no duration: skipped"), std::string::npos);
    EXPECT_NE(m_player->waitForLog("Playlist canvas ../Canvas/plc1.cts lies outside the playlist's folder: skipped"),
              std::string::npos);
    for (long colour : {kRed, kGreen, kRed}) EXPECT_TRUE(shows(colour)) << std::hex << colour;

    // nothing left to play
    std::ofstream(playlist) << "<Playlist Repeat=\"ALL\" Type=\"Normal\">"
                               "<Canvas Name=\"plc1.cts\" StartTime=\"0\" EndTime=\"0\" Duration=\"0\"/></Playlist>";
    size_t started = waitText("CHANNEL|SchdStarted|", 100, 0ms).size();
    send("StartSchd|" + schedule);
    EXPECT_NE(m_player->waitForLog("The playlist has no canvas to play: " + playlist), std::string::npos);
    EXPECT_TRUE(shows(0));
    EXPECT_EQ(waitText("CHANNEL|SchdStarted|", started + 1, 2s).size(), started);
    EXPECT_EQ(m_player->log().find("SetTimer(TMID_PLAYLIST"), m_player->log().rfind("SetTimer(TMID_PLAYLIST"))
        << "only the first playlist stepped";
}

TEST_F(PlaylistShowTest, APlaylistThatDoesNotRepeatEndsAfterItsLastCanvas) {
    std::string schedule =
        show({"--playlist", "2", "--repeat", "NONE", "--entry-duration", "2", "--canvas-duration", "2"});
    startPlayer();
    send("StartSchd|" + schedule);
    EXPECT_TRUE(shows(kRed));
    EXPECT_TRUE(shows(kGreen));
    EXPECT_NE(m_player->waitForLog("The playlist does not repeat (Repeat=NONE): it ends"), std::string::npos);
    // the schedule goes on: it has no entry left
    EXPECT_NE(m_player->waitForLog(" : Fail to get the first schedule!"), std::string::npos);
    EXPECT_TRUE(shows(0));
    EXPECT_EQ(waitText("CHANNEL|SchdStarted|", 3, 2s).size(), 2u);
}

// A PLAYNOW playlist of a player that has run for more than 4 hours asks for a restart at each
// wrap. The player's clocks run 5 hours ahead (libfaketime) once the playlist plays.
TEST_F(PlaylistShowTest, AfterFourHoursEachWrapAsksForARestart) {
    const std::string library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (!fs::exists(library)) GTEST_SKIP() << "libfaketime is not installed";
    const std::string offset = m_installation.root() + "/faketime";
    std::ofstream(offset) << "+0\n";
    std::string schedule = show({"--playlist", "2", "--type", "PLAYNOW", "--duration", "0", "--entry-duration", "1",
                                 "--canvas-duration", "1"});
    startPlayer({{"LD_PRELOAD", library}, {"FAKETIME_TIMESTAMP_FILE", offset}, {"FAKETIME_CACHE_DURATION", "1"}});
    send("StartSchd|" + schedule);
    ASSERT_TRUE(shows(kGreen));
    ASSERT_TRUE(shows(kRed));
    // wrapped once, young: no request
    EXPECT_EQ(waitText("RqRestartPlayer", 1, 0ms).size(), 0u);
    std::ofstream(offset) << "+18000\n";
    auto requests = waitText("RqRestartPlayer", 2, 20s);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "RqRestartPlayer");
    EXPECT_EQ(requests[0].dwData, 1u);
    // one for each wrap, and the playlist plays on
    EXPECT_GE(requests[1].at - requests[0].at, 1500ms);
    EXPECT_TRUE(shows(kGreen));
}

TEST_F(PlaylistShowTest, ACanvasFileStartedDirectlyRepeatsUntilStopped) {
    std::string canvas = show({"--pictures", "1", "--canvas-duration", "1", "--flat", "--print", "canvas"});
    startPlayer();
    send("StartCnvs|" + canvas);
    auto started = waitText("CHANNEL|SchdStarted|");
    ASSERT_EQ(started.size(), 1u);
    // a path that names no channel folder: no channel at the end
    EXPECT_TRUE(started[0].text.ends_with("|0|ExportedSchedule|7|Lobby|Canvas\n")) << started[0].text;
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 5s));
    // passes of one second go on
    EXPECT_EQ(waitText("CHANNEL|CnvsEnded|", 3, 10s).size(), 3u);
    EXPECT_EQ(waitText("CHANNEL|SchdEnded|", 1, 0ms).size(), 0u);
    EXPECT_EQ(m_screen.pixel(480, 270), kRed);
    send("StopSchd");
    auto stopped = waitText("CHANNEL|SchdEndedByStop|");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0].text.ends_with("|0|ExportedSchedule|7|Lobby|Canvas\n")) << stopped[0].text;
}

// The notice of an unreadable canvas file is on screen above the player's window (a bare X
// server: no window manager keeps it there), blocks nothing and closes itself.
TEST_F(PlaylistShowTest, AnUnreadableCanvasFileIsNoticedWithoutBlocking) {
    std::string broken = m_installation.root() + "/broken.cts";
    std::ofstream(broken) << "<Canvas";
    startPlayer();
    const size_t before = m_player->log().size();
    send("StartCnvs|" + broken);
    ASSERT_TRUE(waitWindow("Error", true, 10s));
    const ScreenBox notice = windowBox("Error");
    ASSERT_GT(notice.width, 20);
    ASSERT_GT(notice.height, 20);
    // Its pixels are on the screen: the middle of the box is not the black of the player's window.
    auto shown = [&] {
        auto colours = m_screen.area(notice.x + notice.width / 4, notice.y + notice.height / 4, notice.width / 2,
                                     notice.height / 2);
        return !colours.empty() && std::count(colours.begin(), colours.end(), 0L) * 4 < static_cast<long>(colours.size());
    };
    // The standby screen comes up after the notice; the notice stays above it.
    ASSERT_NE(m_player->waitForLog("No standby logo", 5s, before), std::string::npos);
    auto until = Clock::now() + 1500ms;
    bool always = true;
    for (; Clock::now() < until; std::this_thread::sleep_for(50ms)) always = always && shown();
    EXPECT_TRUE(always) << "the notice at " << notice.x << "," << notice.y << " " << notice.width << "x"
                        << notice.height << " is covered";
    // the player answers meanwhile
    auto sent = Clock::now();
    send("StopSchd");
    EXPECT_EQ(waitText("CHANNEL|SchdEndedByStop|").size(), 1u);
    EXPECT_LT(Clock::now() - sent, 2s);
    EXPECT_TRUE(waitWindow("Error", false, 10s));
    // other extensions are refused at once
    send("StartCnvs|" + m_installation.root() + "/show.CTS");
    EXPECT_NE(m_player->waitForLog("Not supported format!!"), std::string::npos);
}

TEST_F(PlaylistShowTest, APlaylistFileStartedDirectlySteps) {
    std::string playlist = show({"--playlist", "2", "--entry-duration", "2", "--canvas-duration", "2", "--flat",
                                 "--print", "playlist"});
    startPlayer();
    send("StartCnvs|" + playlist);
    for (long colour : {kRed, kGreen, kRed}) EXPECT_TRUE(shows(colour)) << std::hex << colour;
    auto started = waitText("CHANNEL|SchdStarted|", 3);
    ASSERT_EQ(started.size(), 3u);
    EXPECT_TRUE(started[1].text.ends_with("|0|ExportedSchedule|21|Step2|Canvas\n")) << started[1].text;
    EXPECT_EQ(waitText("CHANNEL|SchdEnded|", 2).size(), 2u);
}

// A message over a playing canvas: its background 3840 x 2160 on the 1920 x 1080 display halves it,
// and the text region (200, 200, 800 x 200) becomes (100, 100, 400 x 120): 20 % taller.
TEST_F(PlaylistShowTest, AMessageLiesOverTheCanvasAndGoesWithoutATrace) {
    std::string schedule = show({"--pictures", "4"});
    std::string message = show({"--message", "200,200,800,200", "--size", "3840x2160"}, "message");
    startPlayer();
    send("StartSchd|" + schedule);
    ASSERT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 10s));
    send("StartMsg|" + message);
    EXPECT_TRUE(m_screen.waitFor({{{300, 150}, kMessage}, {{490, 215}, kMessage}, {{495, 218}, kMessage}}, 10s));
    EXPECT_EQ(m_screen.pixel(505, 200), kRed);
    EXPECT_EQ(m_screen.pixel(300, 225), kRed);
    EXPECT_EQ(m_screen.pixel(95, 200), kRed);
    // the canvas below goes on: its other regions
    EXPECT_EQ(m_screen.pixel(1440, 810), kYellow);
    send("StopMsg");
    EXPECT_TRUE(m_screen.waitFor({{{300, 150}, kRed}, {{490, 215}, kRed}}, 5s));
    EXPECT_EQ(m_screen.pixel(1440, 270), kGreen);
    EXPECT_EQ(m_screen.pixel(480, 810), kBlue);
    // a new message replaces the one on screen
    send("StartMsg|" + message);
    ASSERT_TRUE(m_screen.waitFor({{{300, 150}, kMessage}}, 10s));
    std::string other = show({"--message", "1200,200,800,200", "--size", "3840x2160"}, "other");
    send("StartMsg|" + other);
    EXPECT_TRUE(m_screen.waitFor({{{800, 150}, kMessage}, {{300, 150}, kRed}}, 10s));
}

// The overlay stays above the canvases that come after it, and holds through each change.
TEST_F(PlaylistShowTest, AMessageStaysOverTheNextCanvases) {
    std::string schedule = show({"--playlist", "2", "--entry-duration", "2", "--canvas-duration", "2"});
    std::string message = show({"--message", "100,100,400,100", "--size", "1920x1080"}, "message");
    startPlayer();
    send("StartSchd|" + schedule);
    ASSERT_TRUE(shows(kRed));
    send("StartMsg|" + message);
    ASSERT_TRUE(m_screen.waitFor({{{300, 150}, kMessage}}, 10s));
    for (long colour : {kGreen, kRed}) {
        auto deadline = Clock::now() + 10s;
        while (m_screen.pixel(960, 540) != colour && Clock::now() < deadline) {
            m_player->log();
            ASSERT_EQ(m_screen.pixel(300, 150), kMessage);
        }
        EXPECT_EQ(m_screen.pixel(960, 540), colour);
    }
    EXPECT_EQ(m_screen.pixel(300, 150), kMessage);
}

TEST_F(PlaylistShowTest, AMessageEndsByItsTimerAndBringsTheStandbyScreenBack) {
    std::string message = show({"--message", "100,100,400,100", "--size", "1920x1080", "--duration", "2"}, "message");
    startPlayer();
    send("StartMsg|" + message);
    // on the standby screen: the region's own place, not made taller
    ASSERT_TRUE(m_screen.waitFor({{{300, 150}, kMessage}, {{490, 195}, kMessage}}, 10s));
    EXPECT_EQ(m_screen.pixel(300, 205), 0);
    EXPECT_TRUE(m_screen.waitFor({{{300, 150}, 0}}, 10s));
    EXPECT_NE(m_player->waitForLog("StopMessage() Start"), std::string::npos);
    // "StopMsg" while nothing plays: the standby screen
    std::string lasting = show({"--message", "100,100,400,100", "--size", "1920x1080"}, "lasting");
    send("StartMsg|" + lasting);
    ASSERT_TRUE(m_screen.waitFor({{{300, 150}, kMessage}}, 10s));
    send("StopMsg");
    EXPECT_TRUE(m_screen.waitFor({{{300, 150}, 0}}, 5s));
    EXPECT_TRUE(m_player->running());
}

TEST_F(PlaylistShowTest, MessagesThatCannotBeShown) {
    std::string photo = show({"--message", "100,100,400,100", "--message-kind", "photo"}, "photo");
    std::string broken = show({"--message", "100,100,400,100", "--message-kind", "broken"}, "broken");
    std::string notMessage = show({"--pictures", "1"}, "schedule");
    startPlayer();
    send("StartMsg|" + photo);
    EXPECT_NE(m_player->waitForLog("The message type isn't text!"), std::string::npos);
    send("StartMsg|" + broken);
    auto problems = waitText("CHANNEL|GotProblem|E002\n");
    ASSERT_EQ(problems.size(), 1u);
    // a schedule of another type: no overlay, no reply
    send("StartMsg|" + notMessage);
    EXPECT_NE(m_player->waitForLog("No message schedule: " + notMessage), std::string::npos);
    EXPECT_EQ(m_screen.pixel(300, 150), 0);
    EXPECT_EQ(waitText("CHANNEL|GotProblem|", 2, 1s).size(), 1u);
}

// The about box (command 57664) blocks nothing, and a second command brings no second box.
TEST_F(PlaylistShowTest, TheAboutBoxBlocksNothing) {
    startPlayer();
    ASSERT_TRUE(platform::RemoteWindow::post("ChPlayer_ch01", platform::Message::of(0x0111, 57664)));
    ASSERT_TRUE(waitWindow("About", true, 10s));
    ASSERT_TRUE(platform::RemoteWindow::post("ChPlayer_ch01", platform::Message::of(0x0111, 57664)));
    send("StopSchd");
    EXPECT_EQ(waitText("CHANNEL|SchdEndedByStop|").size(), 1u);
    platform::ChildProcess search;
    platform::ChildProcess::Options quiet;
    quiet.output = platform::ChildProcess::Stream::Capture;
    ASSERT_TRUE(platform::ChildProcess::run(search, {"xdotool", "search", "--onlyvisible", "--name", "^About$"}, quiet, 5s));
    EXPECT_EQ(std::count(search.output().begin(), search.output().end(), '\n'), 1) << search.output();
}

}  // namespace
