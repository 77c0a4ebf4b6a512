// The long-run rule at the end of a canvas pass, played by the real player on a virtual screen
// with a fake channel manager: on a display larger than full HD, a canvas of an entry without a
// duration asks for schedules instead of repeating when it holds a text, and on channel 1 asks
// for all players to restart once 4 hours have passed since its start (the player's clocks run
// ahead by libfaketime).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "OnePlayerTest.h"

using namespace painter_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kOverFullHd = "2560x1440+0+0";
constexpr const char* kFullHd = "1920x1080+0+0";
constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// A text region whose list ends before the picture's, so the picture ends each pass.
constexpr const char* kShortText =
    "<Region X=\"0\" Y=\"0\" Width=\"400\" Height=\"100\" Z=\"2\"><Line View=\"false\"><Color>0</Color>"
    "<Thickness>0</Thickness></Line><Media Type=\"Text\"><BkColor>4278190335</BkColor><Repeat>INFINITE</Repeat>"
    "<Content StartTime=\"0\" Duration=\"1\"><String>.</String><Character><Font>DejaVu Sans</Font><Size>12</Size>"
    "<Bold>false</Bold><Italic>false</Italic><Underline>false</Underline><Color>16776960</Color><Space>0</Space>"
    "</Character><HAlign>LEFT</HAlign><LineSpace>0</LineSpace><Flow><Effect>NONE</Effect><Speed>5</Speed></Flow>"
    "</Content></Media></Region>";

class LongRunShowTest : public OnePlayerTest {
protected:
    // A PLAYNOW entry without a duration whose canvas of one picture (and the short text when
    // `text`) passes every 2 s, played on channel 1 of a display of `monitors`.
    void play(const char* monitors, bool text, const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        std::string config;
        {
            std::ifstream in(m_installation.config());
            config.assign(std::istreambuf_iterator<char>(in), {});
        }
        size_t line = config.find("Monitors=");
        ASSERT_NE(line, std::string::npos);
        config.replace(line, config.find('\n', line) - line, std::string("Monitors=") + monitors);
        std::ofstream(m_installation.config()) << config;
        std::vector<std::string> options = {"--pictures", "1", "--type", "PLAYNOW", "--duration", "0",
                                            "--canvas-duration", "2"};
        if (text) {
            const std::string regions = m_installation.root() + "/text.xml";
            std::ofstream(regions) << kShortText;
            options.insert(options.end(), {"--regions-xml", regions});
        }
        std::string schedule = writeShow(m_installation.root() + "/show", options);
        ASSERT_FALSE(schedule.empty());
        m_player = std::make_unique<Player>(std::vector<std::string>{"ch01"}, std::string(), environment);
        ASSERT_EQ(requests("RqAnySched", 1, 10s), 1u);
        ASSERT_EQ(sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n"), 0);
        ASSERT_EQ(m_manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1, 10s).size(), 1u);
    }
    // How many texts exactly `text` came, waiting up to `limit` for `count` of them.
    size_t requests(const std::string& text, size_t count, std::chrono::milliseconds limit) {
        return m_manager.waitFor([&](const Received& r) { return r.text == text; }, count, limit).size();
    }
    size_t passes(size_t count, std::chrono::milliseconds limit) {
        return m_manager.waitFor(textStarting("CHANNEL|CnvsEnded|"), count, limit).size();
    }
};

TEST_F(LongRunShowTest, OverFullHdATextCanvasAsksForSchedulesInsteadOfRepeating) {
    play(kOverFullHd, true);
    EXPECT_EQ(requests("RqAnySched", 2, 10s), 2u);
    EXPECT_TRUE(logged("RepeatCanvas() sendCopyDataMSGtoCM(RqAnySched, m_unLaunChNumber);"));
    // the canvas is not played again: no pass ends, no further request
    EXPECT_EQ(passes(1, 5s), 0u);
    EXPECT_EQ(requests("RqAnySched", 3, 0ms), 2u);
}

TEST_F(LongRunShowTest, OnAFullHdDisplayTheTextCanvasRepeats) {
    play(kFullHd, true);
    EXPECT_EQ(passes(2, 10s), 2u);
    EXPECT_EQ(requests("RqAnySched", 2, 0ms), 1u);
}

TEST_F(LongRunShowTest, OverFullHdChannelOneAsksForARestartOfAllPlayersAfterFourHours) {
    if (!fs::exists(kFakeTime)) GTEST_SKIP() << "libfaketime is not installed";
    const std::string offset = m_installation.root() + "/faketime";
    std::ofstream(offset) << "+0\n";
    play(kOverFullHd, false, {{"LD_PRELOAD", kFakeTime}, {"FAKETIME_TIMESTAMP_FILE", offset}, {"FAKETIME_CACHE_DURATION", "1"}});
    // young: the passes repeat
    ASSERT_EQ(passes(2, 10s), 2u);
    EXPECT_EQ(requests("RqRestartAllVitrel", 1, 0ms), 0u);
    std::ofstream(offset) << "+18000\n";
    ASSERT_EQ(requests("RqRestartAllVitrel", 1, 20s), 1u);
    EXPECT_TRUE(logged("RepeatCanvas() sendCopyDataMSGtoCM(RqRestartAllVitrel, m_unLaunChNumber);"));
    // the pass that asked was reported as ended, and the canvas closed before the request
    auto received = m_manager.received();
    auto request = std::find_if(received.begin(), received.end(), [](const Received& r) { return r.text == "RqRestartAllVitrel"; });
    ASSERT_NE(request, received.begin());
    EXPECT_TRUE(std::prev(request)->text.starts_with("CHANNEL|CnvsEnded|")) << std::prev(request)->text;
    EXPECT_GE(request->at - std::prev(request)->at, 400ms);
    EXPECT_NE(m_player->log().find("CPainter::CloseAll(pstCnvs pCnvs) Start"), std::string::npos);
}

}  // namespace
