// The player on a virtual screen: the standby logo "player.swf" of the installation folder shows
// after its delay, and without it the standby screen stays black; a web region whose page does not
// load logs it and stops the heartbeat until the page loads; a web region parked between its pages
// stays parked through its refreshes; a transparent Flash region lies over its frame's colour; a
// page served from 127.0.0.1 reaches no other loopback port (the agent's UI port, say); a page that
// spins in a script leaves no busy web process behind its canvas.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ProcessStats.h"
#include "ShowHarness.h"
#include "SwfWriter.h"

using namespace painter_test;
namespace fs = std::filesystem;

namespace {

constexpr long kGreen = 0x00FF00, kRed = 0xFF0000, kBlue = 0x0000FF, kGrey = 0x404040;

class LogoWebTest : public testing::Test {
protected:
    // The installation folder holds the logo movie when `logo` is set.
    void install(bool logo) {
        const std::string folder = m_installation.root() + "/install";
        fs::create_directories(folder);
        if (logo) {
            ASSERT_TRUE(swf::write(folder + "/player.swf", {500, 500, 0x00FF00, 1, {{{0, 0, 500, 500, 0x00FF00}}}}));
        }
        std::string config;
        {
            std::ifstream in(m_installation.config());
            config.assign(std::istreambuf_iterator<char>(in), {});
        }
        config.replace(config.find("[Vitrel Player]\n") + 16, 0, "Install_Dir=" + folder + "\n");
        std::ofstream(m_installation.config()) << config;
    }
    // A port on loopback that nothing listens on now.
    static int freePort() {
        int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        close(probe);
        return bound ? ntohs(address.sin_port) : 0;
    }
    void waitUp() { ASSERT_EQ(m_manager.waitFor(textStarting("RqAnySched"), 1, 8s).size(), 1u); }
    // A show of the grey background and the regions of `regionsXml`, its media folder made first.
    std::string showOf(const std::string& regionsXml) {
        const std::string root = m_installation.root() + "/show";
        fs::create_directories(root);
        std::ofstream(root + "/regions.xml") << regionsXml;
        return writeShow(root, {"--pictures", "0", "--regions-xml", root + "/regions.xml"});
    }
    std::string media() {
        const std::string folder = m_installation.root() + "/show/Media";
        fs::create_directories(folder);
        return folder;
    }
    // Starts the schedule in the player that is coming up; returns once it has started.
    void play(const std::string& schedule) {
        ASSERT_FALSE(schedule.empty());
        waitUp();
        ASSERT_EQ(sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n"), 0);
        ASSERT_EQ(m_manager.waitFor(textStarting("CHANNEL|SchdStarted|"), 1, 10s).size(), 1u);
    }
    size_t beats() { return m_launcher.waitFor([](const Received& r) { return r.msg == 1036; }, 1000, 0ms).size(); }

    Installation m_installation;
    FakeWindow m_manager{"Channel_Manager"};
    FakeWindow m_launcher{"VitrelPlayerLauncher"};
    painter_test::ScreenPixels m_screen;
};

TEST_F(LogoWebTest, StandbyLogoShowsAfterItsDelay) {
    install(true);
    Player player({"ch01"});
    waitUp();
    const auto up = Clock::now();
    EXPECT_TRUE(m_screen.waitFor({{{960, 540}, 0}}, 10s)) << "black until the logo's time";
    // The movie at its own size in the middle of channel 1's display, after 60 s.
    EXPECT_TRUE(m_screen.waitFor({{{960, 540}, kGreen}, {{760, 340}, kGreen}, {{100, 100}, 0}}, 150s));
    EXPECT_GE(Clock::now() - up, 55s);
    EXPECT_TRUE(player.running());
}

TEST_F(LogoWebTest, WithoutTheLogoMovieTheStandbyScreenStaysBlack) {
    install(false);
    Player player({"ch01"});
    waitUp();
    EXPECT_NE(player.waitForLog("No standby logo", 5s), std::string::npos);
    EXPECT_TRUE(m_screen.waitFor({{{960, 540}, 0}}, 5s));
    EXPECT_TRUE(player.running());
}

TEST_F(LogoWebTest, PageThatDoesNotLoadStopsTheHeartbeatUntilItLoads) {
    const int port = freePort();
    ASSERT_NE(port, 0);
    const std::string site = m_installation.root() + "/site";
    fs::create_directories(site);
    std::ofstream(site + "/index.html") << "<html><body style=\"background:#00ff00\"></body></html>";

    const std::string schedule = writeShow(m_installation.root() + "/show",
                                           {"--pictures", "1", "--web", "http://127.0.0.1:" + std::to_string(port) + "/index.html"});
    ASSERT_FALSE(schedule.empty());
    // The page's address is on the network: the player counts itself online.
    ::setenv("GIO_USE_NETWORK_MONITOR", "base", 1);
    Player player({"ch01"});
    waitUp();
    ASSERT_EQ(sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n"), 0);
    EXPECT_NE(player.waitForLog("Fail to IE Browser Load .", 30s), std::string::npos);
    // The watchdog withholds the heartbeat while the page has not loaded.
    ASSERT_NE(player.waitForLog("bisIEPlaying=0", 15s), std::string::npos);
    // A beat posted just before the flag was cleared may still be on its way: let it land.
    std::this_thread::sleep_for(4s);
    const size_t silent = beats();
    std::this_thread::sleep_for(7s);
    EXPECT_EQ(beats(), silent) << "no heartbeat while the page does not load";

    // The page comes up: the 10-s refresh loads it, and the heartbeat returns.
    platform::ChildProcess server;
    ASSERT_TRUE(server.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", site}));
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kGreen}}, 60s));
    EXPECT_EQ(m_launcher.waitFor([](const Received& r) { return r.msg == 1036; }, silent + 1, 15s).size(), silent + 1);
    server.terminate(2000ms);
}

// Page a for 14 s, a gap, page b from 40 s on: the refreshes at 20 s and 30 s fall in the gap,
// where the zone stays parked over the background; page b comes at its own time.
TEST_F(LogoWebTest, WebRegionStaysParkedInAGapThroughItsRefreshes) {
    const std::string site = m_installation.root() + "/site";
    fs::create_directories(site);
    std::ofstream(site + "/a.html") << "<html><body style=\"background:#00ff00\"></body></html>";
    std::ofstream(site + "/b.html") << "<html><body style=\"background:#ff0000\"></body></html>";
    auto page = [&](int start, int duration, const std::string& name) {
        return "<Content StartTime=\"" + std::to_string(start) + "\" Duration=\"" + std::to_string(duration) +
               "\" X=\"0\" Y=\"0\" Zoom=\"0\"><URL>" + site + "/" + name + "</URL></Content>";
    };
    Player player({"ch01"});
    play(showOf("<Region X=\"100\" Y=\"100\" Width=\"400\" Height=\"300\" Z=\"1\"><Media Type=\"Web\">"
                        "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>" +
                        page(0, 14, "a.html") + page(40, 30, "b.html") + "</Media></Region>"));
    // The zone's list began before the start was reported.
    const auto started = Clock::now();
    EXPECT_TRUE(m_screen.waitFor({{{300, 250}, kGreen}}, 14s)) << std::hex << m_screen.pixel(300, 250);
    ASSERT_TRUE(m_screen.waitFor({{{300, 250}, kGrey}}, 20s)) << std::hex << m_screen.pixel(300, 250);
    while (Clock::now() < started + 37s) {
        const long seen = m_screen.pixel(300, 250);
        ASSERT_EQ(seen, kGrey) << std::hex << seen << " at "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
                               << " ms: the zone left its gap before page b's time";
        player.log();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(m_screen.waitFor({{{300, 250}, kRed}}, 20s)) << std::hex << m_screen.pixel(300, 250);
}

// A transparent Flash region: only the Flash zone is layered, its frame is not, so where the movie
// is transparent the frame's colour shows (blue, although the colour's alpha is 0), not the grey
// background below the frame.
TEST_F(LogoWebTest, TransparentFlashRegionLiesOverItsFramesColour) {
    const std::string movie = media() + "/corner.swf";
    // A white stage (transparent in the region) with a green square in its corner.
    ASSERT_TRUE(swf::write(movie, {400, 300, 0xFFFFFF, 10, {{{0, 0, 50, 50, 0x00FF00}}}}));
    const std::string size = std::to_string(fs::file_size(movie));
    Player player({"ch01"});
    play(showOf("<Region X=\"100\" Y=\"100\" Width=\"400\" Height=\"300\" Z=\"1\"><Media Type=\"Flash\">"
                        "<BkColor>255</BkColor><Repeat>INFINITE</Repeat><TransParency>true</TransParency>"
                        "<Content StartTime=\"0\" Duration=\"60\"><Mediaidx>1</Mediaidx><Name>corner.swf</Name>"
                        "<FilePath>C:\\Work\\corner.swf</FilePath><FileSize>" + size + "</FileSize>"
                        "<Width>400</Width><Height>300</Height><Aspect>FULL</Aspect><TrEffect>0</TrEffect>"
                        "<Mute>false</Mute><Volume>50</Volume><PlayTime>60</PlayTime></Content></Media></Region>"));
    EXPECT_TRUE(m_screen.waitFor({{{300, 250}, kBlue}, {{50, 50}, kGrey}}, 10s))
        << std::hex << m_screen.pixel(300, 250) << " " << m_screen.pixel(50, 50);
    // The engine's sound goes to a working output or, without a sound device, to a null one at
    // once: no sound library complains in the log.
    EXPECT_EQ(player.waitForLog("AL lib", 3s), std::string::npos) << player.log();
    EXPECT_EQ(player.log().find("ALSA lib"), std::string::npos) << player.log();
}

TEST_F(LogoWebTest, PageFromLoopbackReachesNoOtherLoopbackPort) {
    // A stand-in for the agent's UI port that logs every request it gets, and the page's own site.
    const int agentPort = freePort(), sitePort = freePort();
    ASSERT_NE(agentPort, 0);
    ASSERT_NE(sitePort, 0);
    const std::string agent = "127.0.0.1:" + std::to_string(agentPort);
    const std::string site = m_installation.root() + "/site";
    fs::create_directories(site);
    std::ofstream(site + "/index.html")
        << "<html><body style=\"background:#00ff00\"><img src=\"http://" << agent << "/RebootPlay-img\"><script>"
        << "fetch(\"http://" << agent << "/RebootPlay-fetch\", {method: \"POST\", mode: \"no-cors\", body: \"RebootPlay\"});"
        << "new WebSocket(\"ws://" << agent << "/RebootPlay-ws\");</script></body></html>";
    platform::ChildProcess::Options logged;
    logged.errors = platform::ChildProcess::Stream::Capture;
    fs::create_directories(m_installation.root() + "/agent");
    platform::ChildProcess stand;
    ASSERT_TRUE(stand.start({"python3", "-m", "http.server", std::to_string(agentPort), "--bind", "127.0.0.1", "--directory",
                             m_installation.root() + "/agent"},
                            logged));
    platform::ChildProcess server;
    ASSERT_TRUE(server.start({"python3", "-m", "http.server", std::to_string(sitePort), "--bind", "127.0.0.1", "--directory", site}));

    const std::string schedule = writeShow(m_installation.root() + "/show",
                                           {"--pictures", "1", "--web", "http://127.0.0.1:" + std::to_string(sitePort) + "/index.html"});
    ASSERT_FALSE(schedule.empty());
    ::setenv("GIO_USE_NETWORK_MONITOR", "base", 1);
    Player player({"ch01"});
    waitUp();
    ASSERT_EQ(sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n"), 0);
    // The page itself loads from its own origin.
    EXPECT_TRUE(m_screen.waitFor({{{480, 270}, kGreen}}, 60s));
    for (const std::string& line : {" : Web request refused (loopback): http://" + agent + "/RebootPlay-img",
                                    " : Web request refused (loopback): http://" + agent + "/RebootPlay-fetch",
                                    " : Web connection refused (loopback): " + agent})
        EXPECT_NE(player.waitForLog(line, 30s), std::string::npos) << line;
    stand.terminate(2000ms);
    EXPECT_EQ(stand.errors().find("RebootPlay"), std::string::npos) << stand.errors();
    server.terminate(2000ms);
}

TEST_F(LogoWebTest, SpinningPageLeavesNoBusyWebProcessBehindItsCanvas) {
    // A widget whose script never ends, over the show's picture.
    const std::string root = m_installation.root() + "/show";
    fs::create_directories(root + "/Media");
    std::ofstream(root + "/Media/spin.html") << "<html><body style=\"background:#00ff00\"><script>while (true) {}</script></body></html>";
    const std::string regions = m_installation.root() + "/widget.xml";
    std::ofstream(regions) << "<Region X=\"0\" Y=\"0\" Width=\"960\" Height=\"540\" Z=\"2\"><Media Type=\"Widget\">"
                              "<BkColor>0</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"600\">"
                              "<HtmlName>spin.html</HtmlName></Content></Media></Region>";
    const std::string schedule = writeShow(root, {"--pictures", "1", "--regions-xml", regions});
    ASSERT_FALSE(schedule.empty());
    Player player({"ch01"});
    waitUp();
    const auto busy = [&] {
        return bench::busyBelow(player.pid(), "WebKitWebProces", 400, [&](int ms) {
            for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
                player.log();
                std::this_thread::sleep_for(20ms);
            }
        });
    };
    const auto waitUntil = [](const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        for (auto deadline = Clock::now() + limit; !condition();)
            if (Clock::now() >= deadline) return false;
        return true;
    };
    for (size_t round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(sendText("ChPlayer_ch01", "StartSchd|" + schedule + "\n"), 0);
        ASSERT_TRUE(waitUntil([&] { return busy() >= 1; }, 30s)) << "the page does not spin";
        ASSERT_EQ(sendText("ChPlayer_ch01", "StopSchd\n"), 0);
        ASSERT_EQ(m_manager.waitFor(textStarting("CHANNEL|SchdEndedByStop|"), round, 10s).size(), round);
    }
    // WebKit itself would end an abandoned process after 10 s; the canvas's end ends it at once.
    EXPECT_TRUE(waitUntil([&] { return busy() == 0; }, 5s)) << busy() << " web processes busy";
    EXPECT_TRUE(player.running());
}

}  // namespace
