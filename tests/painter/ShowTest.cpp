// The player on a virtual screen with a fake channel manager and launcher: schedules start, play
// their pictures at their regions, pass, end and stop; Escape hides the window; the watchdog beats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ShowHarness.h"

using namespace painter_test;
namespace fs = std::filesystem;

namespace {

constexpr long kRed = 0xE61E1E, kGreen = 0x1EC828, kBlue = 0x283CE6, kYellow = 0xF0DC14;

class ShowTest : public testing::Test {
protected:
    std::string show(const std::vector<std::string>& options) {
        std::string schedule = writeShow(m_installation.root() + "/show", options);
        EXPECT_FALSE(schedule.empty());
        return schedule;
    }
    void start(const std::string& schedule) {
        ASSERT_EQ(sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n"), 0);
    }
    std::vector<Received> waitText(const std::string& head, size_t count = 1, std::chrono::milliseconds limit = 8s) {
        return m_manager.waitFor(textStarting(head), count, limit);
    }
    // Adds to the show's canvas a folder region whose package the extractor unpacks in `seconds`.
    void addSlowPackage(int seconds) {
        painter_test::addSlowPackage(m_installation.root() + "/show", m_installation.root() + "/work", seconds);
    }
    // The player is up when it has asked for work.
    void waitUp() { ASSERT_EQ(m_manager.waitFor(textStarting("RqAnySched"), 1, 8s).size(), 1u); }

    Installation m_installation;
    FakeWindow m_manager{"Channel_Manager"};
    FakeWindow m_launcher{"VitrelPlayerLauncher"};
    painter_test::ScreenPixels m_screen;
};

TEST_F(ShowTest, ScheduleShowsItsPicturesAtTheirRegionsAndStops) {
    std::string schedule = show({"--pictures", "4"});
    Player player({"ch01"});
    waitUp();
    start(schedule);
    auto started = waitText("CHANNEL|SchdStarted|");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].text.ends_with("|3|Morning|7|Lobby|Canvas|ch01\n")) << started[0].text;
    // four regions in a 2 x 2 grid over the 1920 x 1080 display of channel 1
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kRed}, {{1440, 270}, kGreen}, {{480, 810}, kBlue}, {{1440, 810}, kYellow}},
                                 5s));
    // Nothing failed on the way there, and nothing is said to have: the one-line command was read
    // whole, and zones without a transparent region are opaque by design.
    for (const char* failure : {"Socket ParseCmd Error", "Fail to MakeTransparent"})
        EXPECT_EQ(player.log().find(failure), std::string::npos) << failure;

    ASSERT_EQ(sendText("ChPlayer_ch01", "StopSchd\n"), 0);
    auto stopped = waitText("CHANNEL|SchdEndedByStop|");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0].text.ends_with("|3|Morning|7|Lobby|Canvas|ch01\n"));
    // the standby screen: black where the pictures were
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, 0}, {{1440, 810}, 0}}, 5s));

    // nothing plays (or only closes): the stop is reported with empty fields
    ASSERT_EQ(sendText("ChPlayer_ch01", "StopSchd\n"), 0);
    auto idle = waitText("CHANNEL|SchdEndedByStop|", 2);
    ASSERT_EQ(idle.size(), 2u);
    EXPECT_TRUE(idle[1].text.ends_with("|null|null|null|null|null|ch01\n")) << idle[1].text;
}

// A PDF and a presentation beside the pictures: the presentation is converted by LibreOffice while
// the canvas is read, before it is prepared; both show their first page, then turn.
TEST_F(ShowTest, DocumentsShowPageByPage) {
    std::string schedule = show({"--pictures", "2", "--pdf", "3", "--presentation", "3", "--slide-time", "2",
                                 "--canvas-duration", "300"});
    Player player({"ch01"});
    waitUp();
    start(schedule);
    constexpr long kOrange = 0xFF8000, kSky = 0x0080FF;
    // PDF at the bottom left, slides at the bottom right; both begin at page 1, then turn to page 2.
    EXPECT_TRUE(m_screen.waitFor({{{480, 810}, kOrange}, {{1440, 810}, kOrange}}, 180s))
        << std::hex << m_screen.pixel(480, 810) << " " << m_screen.pixel(1440, 810);
    EXPECT_TRUE(m_screen.waitFor({{{480, 810}, kSky}, {{1440, 810}, kSky}}, 10s));
    const std::string log = player.log();
    const size_t converted = log.find("Office document converted in");
    ASSERT_NE(converted, std::string::npos) << log;
    EXPECT_LT(converted, log.find("Prepare( pstCnvs pCnvs ) Start"));
    EXPECT_NE(log.find("Powerpoint:LibreOffice"), std::string::npos);
}

// PLAYNOW entries play at once: one whose canvas has no duration, then one without a duration
// of its own, each said in the log; a region of the type "Null" makes no zone and says so.
TEST_F(ShowTest, PlayNowWithoutDurationsAndARegionOfNoZone) {
    const std::string root = m_installation.root();
    std::ofstream(root + "/null.xml") << "<Region X=\"0\" Y=\"0\" Width=\"100\" Height=\"100\" Z=\"1\">"
                                         "<Media Type=\"Null\"/></Region>";
    const std::string noCanvasDuration = writeShow(
        root + "/a", {"--pictures", "0", "--type", "PLAYNOW", "--canvas-duration", "0", "--regions-xml", root + "/null.xml"});
    const std::string noDuration = writeShow(root + "/b", {"--pictures", "0", "--type", "PLAYNOW", "--duration", "0"});
    ASSERT_FALSE(noCanvasDuration.empty());
    ASSERT_FALSE(noDuration.empty());
    Player player({"ch01"});
    waitUp();
    start(noCanvasDuration);
    EXPECT_NE(player.waitForLog("ch01 : Not supported type! (No type found) = 20\n"), std::string::npos);
    size_t at = player.waitForLog("ch01 : No canvas duration!!\n");
    EXPECT_NE(at, std::string::npos);
    start(noDuration);
    EXPECT_NE(player.waitForLog("ch01 : No schedule duration!!\n", 8s, at), std::string::npos);
}

TEST_F(ShowTest, PassesRepeatAndTheScheduleEnds) {
    Player player({"ch01"});
    waitUp();
    // 7 s of schedule from now, 2 s per pass: at least two passes, then the end
    std::string schedule = show({"--pictures", "1", "--start-in", "0", "--duration", "7", "--canvas-duration", "2"});
    start(schedule);
    ASSERT_EQ(waitText("CHANNEL|SchdStarted|").size(), 1u);
    EXPECT_EQ(waitText("CHANNEL|CnvsEnded|", 1, 6s).size(), 1u);
    auto ended = waitText("CHANNEL|SchdEnded|", 1, 10s);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].text.ends_with("|3|Morning|7|Lobby|Canvas|ch01\n"));
    // no entry is left: the standby screen, and a notice that closes itself and blocks nothing
    EXPECT_NE(player.waitForLog(" : Fail to get the first schedule!"), std::string::npos);
    EXPECT_TRUE(m_screen.waitFor({{{1800, 1000}, 0}}, 5s));
    ASSERT_EQ(sendText("ChPlayer_ch01", "StopSchd\n"), 0);
    EXPECT_EQ(waitText("CHANNEL|SchdEndedByStop|").size(), 1u);
}

// Two entries back to back: the first canvas's last frame stays until the second canvas is on
// screen, so the change shows no black screen; the second shows its own pictures.
TEST_F(ShowTest, ACanvasChangeShowsNoBlackScreen) {
    Player player({"ch01"});
    waitUp();
    std::string schedule = show({"--pictures", "1", "--entries", "2", "--start-in", "0", "--duration", "2",
                                 "--canvas-duration", "2"});
    start(schedule);
    ASSERT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 5s));
    auto deadline = Clock::now() + 10s;
    long seen = kRed;
    while (seen == kRed && Clock::now() < deadline) {
        player.log();
        seen = m_screen.pixel(480, 270);
    }
    // the entries' colours are shifted by one
    EXPECT_EQ(seen, kGreen) << std::hex << seen;
    EXPECT_EQ(waitText("CHANNEL|SchdEnded|").size(), 1u);
    EXPECT_EQ(waitText("CHANNEL|SchdStarted|", 2).size(), 2u);
}

// Reading a canvas whose package the extractor takes seconds to unpack does not hold the player
// up: a stop is answered at once, and the canvas, once read, is not started any more.
TEST_F(ShowTest, AStopWhileTheCanvasIsReadIsAnsweredAtOnce) {
    std::string schedule = show({"--pictures", "1"});
    addSlowPackage(4);
    Player player({"ch01"});
    waitUp();
    start(schedule);
    ASSERT_NE(player.waitForLog("Original File Name :: slow.tc"), std::string::npos);
    const std::string root = m_installation.root() + "/show";
    const std::string readEnd = "tsf Paht: " + root + "/Media/slow/";
    ASSERT_EQ(sendText("ChPlayer_ch01", "StopSchd\n"), 0);
    ASSERT_EQ(waitText("CHANNEL|SchdEndedByStop|").size(), 1u);
    // reported while the package was still being unpacked: the read ends after the stop and
    // starts nothing
    EXPECT_EQ(player.log().find(readEnd), std::string::npos);
    EXPECT_NE(player.waitForLog(readEnd, 10s), std::string::npos);
    EXPECT_EQ(m_manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1, 1s).size(), 0u);
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, 0}}, 5s));
    // and the next start plays
    start(schedule);
    EXPECT_EQ(waitText("CHANNEL|SchdStarted|", 1, 10s).size(), 1u);
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 5s));
}

// A player told to end while its canvas's package is being unpacked stops the extractor and ends
// at once, instead of holding its channel until the extractor's deadline.
TEST_F(ShowTest, TerminateWhileThePackageIsUnpackedEndsAtOnce) {
    std::string schedule = show({"--pictures", "1"});
    addSlowPackage(60);
    Player player({"ch01"});
    waitUp();
    start(schedule);
    ASSERT_NE(player.waitForLog("Original File Name :: slow.tc"), std::string::npos);
    ASSERT_EQ(sendText("ChPlayer_ch01", "Terminate\n"), 0);
    EXPECT_TRUE(player.waitForExit(5s).has_value());
    EXPECT_NE(player.log().find("Pellix was stopped, the player ends: "), std::string::npos);
}

TEST_F(ShowTest, UnreadableScheduleIsReportedAsAProblem) {
    Player player({"ch01"});
    waitUp();
    std::string broken = m_installation.root() + "/broken.sce";
    std::ofstream(broken) << "<Period Type=\"NORMAL\"><Schedule";
    start(broken);
    EXPECT_EQ(waitText("CHANNEL|GotProblem|E001\n").size(), 1u);
    start(m_installation.root() + "/missing.sce");
    EXPECT_EQ(waitText("CHANNEL|GotProblem|E001\n", 2).size(), 2u);
    EXPECT_TRUE(player.running());
}

TEST_F(ShowTest, FutureEntryStartsOnTime) {
    Player player({"ch01"});
    waitUp();
    // the start is 3 s after the show was written, less the part of a second lost to whole seconds
    auto written = Clock::now();
    std::string schedule = show({"--pictures", "1", "--start-in", "3"});
    start(schedule);
    auto started = waitText("CHANNEL|SchdStarted|", 1, 20s);
    ASSERT_EQ(started.size(), 1u);
    // not at once; the upper limit leaves room for a loaded machine and still catches a wait gone wrong
    EXPECT_GE(started[0].at - written, 1900ms);
    EXPECT_LE(started[0].at - written, 15000ms);
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 3s));
}

TEST_F(ShowTest, EscapeHidesTheWindowAndIsReported) {
    std::string schedule = show({"--pictures", "1"});
    Player player({"ch01"});
    waitUp();
    start(schedule);
    ASSERT_EQ(waitText("CHANNEL|SchdStarted|").size(), 1u);
    ASSERT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 5s));
    platform::ChildProcess key;
    auto code = platform::ChildProcess::run(
        key, {"xdotool", "search", "--sync", "--name", "^ChPlayer_ch01$", "windowfocus", "--sync", "key", "Escape"}, {},
        10s);
    ASSERT_TRUE(code && *code == 0);
    auto escaped = waitText("CHANNEL|ESCKeyOn|");
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_TRUE(escaped[0].text.ends_with("|3|Morning|7|Lobby|Canvas|ch01\n"));
    // the window is gone from the screen
    EXPECT_TRUE(m_screen.waitAway(480, 270, kRed, 5s));
    // the next start shows it again
    start(schedule);
    EXPECT_EQ(waitText("CHANNEL|SchdStarted|", 2).size(), 2u);
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 5s));
}

TEST_F(ShowTest, HeartbeatsAndOneClosedMessageAtTerminate) {
    Player player({"ch01"});
    waitUp();
    auto beats = m_launcher.waitFor([](const Received& r) { return r.msg == 1036; }, 2, 15s);
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_EQ(beats[0].wParam, 34u);
    EXPECT_GE(beats[1].at - beats[0].at, 2500ms);
    EXPECT_LE(beats[1].at - beats[0].at, 6000ms);
    ASSERT_EQ(sendText("ChPlayer_ch01", "Terminate\n"), 0);
    EXPECT_EQ(player.waitForExit(5s), std::optional<int>(1));
    std::this_thread::sleep_for(300ms);
    auto closed = m_launcher.waitFor([](const Received& r) { return r.msg == 1037; }, 1, 0ms);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].wParam, 0u);
}

TEST_F(ShowTest, ClosingDeletesOnlyTheReadersCopiesAndSkipsAMissingPicture) {
    // pictures larger than their regions: the reader plays screen-sized copies of them
    std::string schedule = show({"--pictures", "4", "--picture", "1920x1080", "--missing"});
    std::string media = m_installation.root() + "/show/Media";
    Player player({"ch01"});
    waitUp();
    start(schedule);
    ASSERT_EQ(waitText("CHANNEL|SchdStarted|").size(), 1u);
    // the missing second picture leaves its region to the background; the others play
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kRed}, {{480, 810}, kBlue}, {{1440, 810}, kYellow}}, 5s));
    EXPECT_NE(m_screen.pixel(1440, 270), kGreen);
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(media))
        if (entry.path().filename().string().find("+") != std::string::npos) ++copies;
    EXPECT_GT(copies, 0u);

    ASSERT_EQ(sendText("ChPlayer_ch01", "StopSchd\n"), 0);
    ASSERT_EQ(waitText("CHANNEL|SchdEndedByStop|").size(), 1u);
    EXPECT_NE(player.waitForLog("CPainter::CloseAll"), std::string::npos);
    std::vector<std::string> left;
    auto deadline = Clock::now() + 5s;
    do {
        left.clear();
        for (const auto& entry : fs::directory_iterator(media)) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        if (left.size() == 3) break;
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    EXPECT_EQ(left, (std::vector<std::string>{"pic1.png", "pic3.png", "pic4.png"}));
}

// The setup files lie in the working directory (Work_Dir), whatever folder the player was
// started from.
TEST_F(ShowTest, HiddenAtStartStaysHiddenAfterTheFirstStop) {
    std::string folder = m_installation.root() + "/work";
    std::ofstream(folder + "/VitrelSetup.ini") << "# player setup\nplayer = \"disable\"\nQKLOGO=enable\n";
    std::ofstream(folder + "/Settings.ini") << "1042";
    Player player({"ch01"}, m_installation.root() + "/run");
    waitUp();
    EXPECT_NE(player.waitForLog("SetWindowText(ChPlayer_ch01)"), std::string::npos);
    EXPECT_NE(player.waitForLog("Language id 1042"), std::string::npos);
    EXPECT_EQ(player.log().find("Fail to read 'Settings.ini'"), std::string::npos);
    ASSERT_EQ(sendText("ChPlayer_ch01", "StopSchd\n"), 0);
    ASSERT_EQ(waitText("CHANNEL|SchdEndedByStop|").size(), 1u);
    platform::ChildProcess search;
    platform::ChildProcess::Options quiet;
    quiet.output = platform::ChildProcess::Stream::Capture;
    auto code = platform::ChildProcess::run(search, {"xdotool", "search", "--onlyvisible", "--name", "^ChPlayer_ch01$"},
                                            quiet, 5s);
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0) << "visible: " << search.output();
}

TEST_F(ShowTest, StartsTakenDuringOnePlayAreCountedBackToZero) {
    std::string first = show({"--pictures", "1"});
    std::string second = writeShow(m_installation.root() + "/second", {"--pictures", "1", "--entries", "2", "--start-in", "-700"});
    Player player({"ch01"});
    waitUp();
    start(first);
    ASSERT_EQ(waitText("CHANNEL|SchdStarted|").size(), 1u);
    // two starts while the canvas plays: the later file plays, its first canvas reports no start
    start(first);
    start(second);
    auto ended = waitText("CHANNEL|SchdEnded|", 1);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kGreen}}, 5s));
    EXPECT_EQ(m_manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 2, 1s).size(), 1u);
    // the count is back at 0: the next start reports again
    start(first);
    EXPECT_EQ(waitText("CHANNEL|SchdStarted|", 2).size(), 2u);
}

TEST_F(ShowTest, FailedPreparationLeavesNothingBehind) {
    std::string schedule = show({"--pictures", "1"});
    std::string canvas = m_installation.root() + "/show/Canvas/lobby.cts";
    std::string good;
    {
        std::ifstream in(canvas);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // the background is not the first region
    std::string bad = good;
    bad.replace(bad.find("Z=\"0\""), 5, "Z=\"9\"");
    bad.replace(bad.find("Z=\"1\""), 5, "Z=\"0\"");
    bad.replace(bad.find("Z=\"9\""), 5, "Z=\"1\"");
    std::ofstream(canvas) << bad;
    Player player({"ch01"});
    waitUp();
    start(schedule);
    EXPECT_NE(player.waitForLog("The first thing should be a background!"), std::string::npos);
    // the standby screen, no picture left over, nothing reported as started
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, 0}}, 5s));
    EXPECT_EQ(m_manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1, 500ms).size(), 0u);
    std::ofstream(canvas) << good;
    start(schedule);
    EXPECT_EQ(waitText("CHANNEL|SchdStarted|").size(), 1u);
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kRed}}, 5s));
}

// The hot keys are the display's, not the focused window's: one F11 reaches the players of both
// channels.
TEST_F(ShowTest, HotKeysReachEveryChannelWhateverHasTheFocus) {
    Player first({"ch01"});
    Player second({"ch02"});
    ASSERT_EQ(m_manager.waitFor(textStarting("RqAnySched"), 2, 8s).size(), 2u);
    platform::ChildProcess key;
    auto code = platform::ChildProcess::run(key, {"xdotool", "key", "F11"}, {}, 10s);
    ASSERT_TRUE(code && *code == 0);
    auto keys = waitText("CHANNEL|YellowKeyOn", 2);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0].dwData, keys[1].dwData);
}

TEST_F(ShowTest, HotKeysFromTheKeyboardHook) {
    std::string schedule = show({"--pictures", "1"});
    Player player({"ch01"});
    waitUp();
    auto key = [](uint64_t virtualKey) {
        return platform::RemoteWindow::send("ChPlayer_ch01", platform::Message::of(1034, virtualKey, 0)).has_value();
    };
    // F11 outside a synchronised schedule only reports the key; other keys do nothing
    ASSERT_TRUE(key(65));
    ASSERT_TRUE(key(122));
    EXPECT_EQ(waitText("CHANNEL|YellowKeyOn").size(), 1u);
    start(schedule);
    ASSERT_EQ(waitText("CHANNEL|SchdStarted|").size(), 1u);
    // Escape twice within 100 ms acts once
    ASSERT_TRUE(key(27));
    ASSERT_TRUE(key(27));
    EXPECT_EQ(waitText("CHANNEL|ESCKeyOn|").size(), 1u);
    EXPECT_TRUE(m_screen.waitAway(480, 270, kRed, 5s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_manager.waitFor(textStarting("CHANNEL|ESCKeyOn|"), 2, 0ms).size(), 1u);
    EXPECT_EQ(m_manager.waitFor(textStarting("CHANNEL|"), 100, 0ms).size(), 3u);
}

}  // namespace
