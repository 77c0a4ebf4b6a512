// Halvex under a virtual X server of its own: the USB auto-play copy's pop-ups on the agent's
// display, seen as windows and pixels, with a fake player window and a temporary media folder.

#include "FakeWindow.h"
#include "HalvexHarness.h"
#include "RecordingTool.h"
#include "ScreenWindows.h"

#include <platform/ChildProcess.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace halvex_test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr off_t MB = 1048576;

struct PopupInstall {
    AgentTestInstall install;
    std::string mediaRoot;
    PopupInstall() {
        mediaRoot = install.root + "/media";
        g_mkdir_with_parents(mediaRoot.c_str(), 0755);
        std::ofstream(install.configPath, std::ios::app) << "Media_Root=" << mediaRoot << "\n";
        makeKnownMachine(install);
        writeRecordingTool(install.toolsDir + "/taskkill");
    }
    // A drive appears at once with an auto-play canvas and a movie of the given size (its bytes
    // are not written: a sparse file).
    void plugDrive(const std::string& name, off_t movieBytes) {
        std::string staging = install.root + "/staging-" + name;
        g_mkdir_with_parents((staging + "/AutoPlay").c_str(), 0755);
        std::ofstream(staging + "/AutoPlay/ExportCanvas.cts") << "<Canvas/>";
        int fd = ::open((staging + "/AutoPlay/movie.mp4").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, movieBytes));
        ::close(fd);
        ASSERT_EQ(0, std::rename(staging.c_str(), (mediaRoot + "/" + name).c_str()));
    }
    void unplugDrive(const std::string& name) {
        ASSERT_EQ(0, std::rename((mediaRoot + "/" + name).c_str(), (install.root + "/gone-" + name).c_str()));
    }
    off_t freeBytes() const {
        struct statvfs fs {};
        statvfs(install.dataDir.c_str(), &fs);
        return static_cast<off_t>(fs.f_bavail * fs.f_frsize);
    }
};

bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

TEST(HalvexPopups, UsbCopyPopupsOnTheAgentsDisplay) {
    ScreenWindows screen;
    ASSERT_TRUE(screen.ok()) << "needs $DISPLAY (run under tests/run-with-xvfb)";
    PopupInstall m;
    FakeWindow player(m.install, "ChPlayer_ch01");
    Halvex agent(m.install);
    ASSERT_TRUE(agent.started);
    UIClient ui(agent.uiPort);  // once it serves, its drive watch has taken the present drives
    ASSERT_TRUE(ui.connectWithin(20s)) << agent.log();

    // A canvas that does not fit: the free-space pop-up with the sizes, for 5 s; nothing copied.
    m.plugDrive("BIG", m.freeBytes() + 2048 * MB);
    auto popup = screen.waitMapped("The free space of local disk is not enough.", 40s);
    ASSERT_TRUE(popup) << agent.log();
    auto seen = Clock::now();
    EXPECT_EQ(0u, popup->title.find("The free space of local disk is not enough.\nPlease retry after deleting "
                                     "unnecessary files.\n(Required: "))
        << popup->title;
    EXPECT_TRUE(eventually([&] { return screen.darkPixels(*popup) > 300; }, 5s)) << "its text is drawn";
    // The agent's main loop is free meanwhile: its window answers a command at once.
    {
        platform::ChildProcess send;
        platform::ChildProcess::Options options{"", {{"VITREL_CONFIG", m.install.configPath}}};
        options.output = platform::ChildStream::Capture;
        EXPECT_EQ(0, platform::ChildProcess::run(send, {binDir() + "/vwmsg", "sendmsg", "Halvex", "0x0111", "32774"},
                                                 options, 10s)
                         .value_or(-1));
        EXPECT_EQ("result 0\n", send.output());
    }
    EXPECT_TRUE(screen.find("The free space of local disk is not enough."));
    ASSERT_TRUE(screen.waitGone("The free space of local disk is not enough.", 20s));
    EXPECT_GE(Clock::now() - seen, 4500ms);
    EXPECT_FALSE(exists(m.install.dataDir + "/AutoPlay"));
    m.unplugDrive("BIG");
    ASSERT_EQ("RemoveStorage_E", ui.readUntil("RemoveStorage_", nullptr, 20s));

    // A canvas that fits: the reading pop-up is on screen, drawn, before the copy has ended; held
    // still there (the agent stopped), it shows its text; it goes once the copy is in place.
    std::string target = m.install.dataDir + "/AutoPlay/ExportCanvas.cts";
    m.plugDrive("STICK", 300 * MB);
    auto reading = screen.waitMapped("Reading files from USB drive.", 40s);
    ASSERT_TRUE(reading) << agent.log();
    // The copy starts once the pop-up is drawn: the agent is stopped right then.
    auto drawn = [&] {
        return screen.pixel(reading->x + 4, reading->y + 4) == 0xF0F0F0u && screen.darkPixels(*reading) > 200;
    };
    for (auto deadline = Clock::now() + 10s; !drawn() && Clock::now() < deadline;) std::this_thread::sleep_for(2ms);
    ::kill(agent.pid(), SIGSTOP);
    EXPECT_TRUE(drawn());
    EXPECT_FALSE(exists(target)) << "the pop-up came only after the copy";
    EXPECT_EQ("Reading files from USB drive. \nPlease wait until the content is played.", reading->title);
    EXPECT_EQ(0, player.count("text=Add "));
    ::kill(agent.pid(), SIGCONT);
    ASSERT_TRUE(screen.waitGone("Reading files from USB drive.", 60s)) << agent.log();
    EXPECT_TRUE(exists(target)) << "the pop-up went before the copy had ended";
    EXPECT_TRUE(player.waitFor("text=Add " + target)) << player.received();

    ::kill(agent.pid(), SIGTERM);
    EXPECT_EQ(std::optional<int>(0), agent.waitExit(20s)) << agent.log();
}
