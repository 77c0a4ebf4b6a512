// The player on an X display: monitors from the X server, the window on its channel's monitor.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "PlayerHarness.h"
#include "engine/DisplayTable.h"

using namespace lumora;
using namespace lumora_test;

namespace {

// popen hands the command to the shell, so quoting and redirection work. Standard output alone is
// collected and the exit status is dropped; a failed popen gives an empty string.
std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 256> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

TEST(PlayerScreen, MonitorsComeFromTheXServerWhenNoneAreConfigured) {
    Installation installation;  // its Monitors setting is replaced below
    // Overwrites the whole configuration, so Run_Dir has to be given again beside the empty
    // Monitors; the reload below makes it take effect.
    std::ofstream(installation.config()) << "[Platform]\nRun_Dir=" << installation.root() << "/run\nMonitors=\n";
    platform::Config::reload();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto monitors = DisplayTable::QueryMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0], (stRect{0, 0, 1920, 1080}));  // the test's Xvfb screen
}

TEST(PlayerScreen, WindowCoversItsChannelsMonitor) {
    Installation installation;  // monitors 1920x1080+0+0 and 1280x1024+1920+0
    FakeWindow manager("Channel_Manager");
    Player player({"ch02"});
    // The fake manager exists before the player starts, so the schedule request has a receiver;
    // its arrival is the sign that the player has come up.
    ASSERT_EQ(manager.waitFor([](const Received& r) { return r.text == "RqAnySched"; }, 1, 5s).size(), 1u);
    std::string geometry;
    // The window may appear later than the request, so ask up to 100 times, 50 ms apart, about 5 s
    // in all.
    for (int i = 0; i < 100; ++i) {
        geometry = run("xdotool search --onlyvisible --name '^ChPlayer_ch02$' getwindowgeometry 2>/dev/null");
        if (geometry.find("Geometry: 1280x1024") != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(geometry.find("Position: 1920,0"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 1280x1024"), std::string::npos) << geometry;
}

}  // namespace
