// Text, date and time zones of a canvas on a virtual screen, checked by the colours the player
// puts on it: glyphs in the text colour inside their region only, the frame's colour between
// them, a flowing text that moves and comes back, a skipped text, and the date of today.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "ShowHarness.h"

using namespace painter_test;

namespace {

constexpr long kYellow = 0xFFFF00, kBlue = 0x0000FF;

std::string textRegion(int z, int x, int y, int w, int h, const std::string& text, const std::string& effect,
                       int size = 48, int speed = 5) {
    return "<Region X=\"" + std::to_string(x) + "\" Y=\"" + std::to_string(y) + "\" Width=\"" + std::to_string(w) +
           "\" Height=\"" + std::to_string(h) + "\" Z=\"" + std::to_string(z) +
           "\"><Line View=\"false\"><Color>0</Color><Thickness>0</Thickness></Line><Media Type=\"Text\">"
           "<BkColor>4278190335</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"600\"><String>" +
           text + "</String><Character><Font>DejaVu Sans</Font><Size>" + std::to_string(size) +
           "</Size><Bold>true</Bold><Italic>false</Italic><Underline>false</Underline><Color>16776960</Color>"
           "<Space>0</Space></Character><HAlign>LEFT</HAlign><LineSpace>0</LineSpace><Flow><Effect>" +
           effect + "</Effect><Speed>" + std::to_string(speed) + "</Speed></Flow></Content></Media></Region>";
}

std::string dateRegion(int z, int x, int y, int w, int h) {
    return "<Region X=\"" + std::to_string(x) + "\" Y=\"" + std::to_string(y) + "\" Width=\"" + std::to_string(w) +
           "\" Height=\"" + std::to_string(h) + "\" Z=\"" + std::to_string(z) +
           "\"><Line View=\"false\"><Color>0</Color><Thickness>0</Thickness></Line><Media Type=\"Date\">"
           "<BkColor>4278190335</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"600\">"
           "<DateType>DMYW</DateType><Year View=\"true\"/><Month View=\"true\"/><Day View=\"true\"/>"
           "<WeekDay View=\"false\"/><Delimiter>[%]</Delimiter><Character><Font>DejaVu Sans</Font><Size>40</Size>"
           "<Bold>false</Bold><Italic>false</Italic><Underline>false</Underline><Color>16776960</Color>"
           "<Space>0</Space></Character><HAlign>CENTER</HAlign><LineSpace>0</LineSpace></Content></Media></Region>";
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d%%%m%%%Y", &local);
    return text;
}

struct Area {
    int x, y, width, height;
    std::vector<long> colours;
    size_t count(long colour) const { return static_cast<size_t>(std::count(colours.begin(), colours.end(), colour)); }
    // The leftmost and rightmost columns that hold the colour, or -1.
    std::pair<int, int> columns(long colour) const {
        int first = -1, last = -1;
        for (size_t i = 0; i < colours.size(); ++i)
            if (colours[i] == colour) {
                int column = static_cast<int>(i % width);
                if (first < 0 || column < first) first = column;
                last = std::max(last, column);
            }
        return {first < 0 ? -1 : x + first, last < 0 ? -1 : x + last};
    }
};

class TextShowTest : public testing::Test {
protected:
    void play(const std::string& regions) {
        const std::string root = m_installation.root() + "/show";
        std::filesystem::create_directories(root);
        std::ofstream(root + "/regions.xml") << regions;
        std::string schedule = writeShow(root, {"--pictures", "0", "--regions-xml", root + "/regions.xml"});
        ASSERT_FALSE(schedule.empty());
        m_player = std::make_unique<Player>(std::vector<std::string>{"ch01"});
        ASSERT_EQ(m_manager.waitFor(textStarting("RqAnySched"), 1, 8s).size(), 1u);
        ASSERT_EQ(sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n"), 0);
        ASSERT_EQ(m_manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1, 8s).size(), 1u);
    }
    Area grab(int x, int y, int width, int height) { return {x, y, width, height, m_screen.area(x, y, width, height)}; }
    // Waits until the area satisfies the condition; the last grab.
    Area waitArea(int x, int y, int width, int height, const std::function<bool(const Area&)>& condition,
                  std::chrono::milliseconds limit = 8s) {
        auto deadline = Clock::now() + limit;
        Area area = grab(x, y, width, height);
        while (!condition(area) && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            area = grab(x, y, width, height);
        }
        return area;
    }

    Installation m_installation;
    FakeWindow m_manager{"Channel_Manager"};
    FakeWindow m_launcher{"VitrelPlayerLauncher"};
    ScreenPixels m_screen;
    std::unique_ptr<Player> m_player;
};

TEST_F(TextShowTest, StillTextSkippedTextAndDateOverTheirFrames) {
    play(textRegion(1, 100, 100, 800, 200, "HELLO;nl;WORLD", "NONE") + textRegion(2, 1000, 100, 400, 200, ";skeep;", "NONE") +
         dateRegion(3, 1000, 400, 600, 100));

    // Two lines of yellow glyphs inside the region, blue between and below them.
    Area text = waitArea(100, 100, 800, 200, [](const Area& a) { return a.count(kYellow) > 500; });
    EXPECT_GT(text.count(kYellow), 500u);
    EXPECT_GT(text.count(kBlue), 800u * 200 / 2) << "the frame shows between the letters";
    Area firstLine = grab(100, 100, 800, 50), secondLine = grab(100, 160, 800, 50);
    EXPECT_GT(firstLine.count(kYellow), 100u);
    EXPECT_GT(secondLine.count(kYellow), 100u);
    // Nothing of the text outside its region: right of it, below it.
    EXPECT_EQ(grab(900, 100, 90, 200).count(kYellow), 0u);
    EXPECT_EQ(grab(100, 300, 800, 80).count(kYellow), 0u);

    // ";skeep;" shows only its frame.
    Area skipped = waitArea(1000, 100, 400, 200, [](const Area& a) { return a.count(kBlue) == a.colours.size(); });
    EXPECT_EQ(skipped.count(kBlue), skipped.colours.size());

    // The date of today, day first, joined by a percent sign shown as it is.
    const std::string before = today();
    size_t at = m_player->waitForLog(" : Clock text \"", 8s);
    ASSERT_NE(at, std::string::npos);
    const std::string line = m_player->log().substr(at, m_player->log().find('\n', at) - at);
    EXPECT_TRUE(line.find("\"" + before + "\"") != std::string::npos || line.find("\"" + today() + "\"") != std::string::npos)
        << line;
    Area date = waitArea(1000, 400, 600, 100, [](const Area& a) { return a.count(kYellow) > 50; });
    EXPECT_GT(date.count(kYellow), 50u);
    // Centred: as much room on the left of the text as on its right.
    auto [left, right] = date.columns(kYellow);
    EXPECT_NEAR((left - 1000) - (1599 - right), 0, 6) << left << ".." << right;
}

TEST_F(TextShowTest, FlowingTextMovesLeftAndComesBackFromTheRight) {
    // 200 pixels per second over a zone 800 pixels wide.
    play(textRegion(1, 100, 400, 800, 100, "MOVING", "GOLEFT", 40, 10));
    Area first = waitArea(100, 400, 800, 100, [](const Area& a) { return a.count(kYellow) > 100; });
    const int right1 = first.columns(kYellow).second;
    ASSERT_GE(right1, 150);
    Area later = waitArea(100, 400, 800, 100, [&](const Area& a) {
        const int right = a.columns(kYellow).second;
        return right >= 100 && right < right1 - 20;
    });
    EXPECT_LT(later.columns(kYellow).second, right1 - 20) << "the text moves left";
    // It leaves on the left and comes in again at the right edge.
    Area back = waitArea(100, 400, 800, 100, [](const Area& a) {
        auto [left, right] = a.columns(kYellow);
        return left > 100 + 600;
    }, 10s);
    EXPECT_GT(back.columns(kYellow).first, 700) << "re-entered from the right";
    EXPECT_EQ(grab(900, 400, 100, 100).count(kYellow), 0u) << "never outside its region";
}

}  // namespace
