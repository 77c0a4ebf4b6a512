// The time-zone side of the clock watch: replacing the zone link below Sys_Root (as timedatectl
// does) is reported on the watcher's context. (The clock side needs the clock set: not in tests.)

#include "SystemTestSupport.h"

#include "system/CClockWatcher.h"

#include <chrono>
#include <cstdio>

namespace {

TEST(ClockWatcher, ZoneLinkReplacedIsReported) {
    AgentTestInstall install;
    install.activate();
    std::filesystem::create_directories(install.root + "/etc");
    std::string link = install.root + "/etc/localtime";
    std::filesystem::create_symlink("/usr/share/zoneinfo/Europe/Berlin", link);

    GMainContext* context = g_main_context_new();
    int changes = 0;
    {
        CClockWatcher watcher(context, [&] { ++changes; });
        auto runFor = [&](std::chrono::milliseconds limit, int wanted) {
            auto deadline = std::chrono::steady_clock::now() + limit;
            while (changes < wanted && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(context, FALSE);
        };
        runFor(std::chrono::milliseconds(300), 1);
        EXPECT_EQ(0, changes);
        std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Seoul", link + ".new");
        std::rename((link + ".new").c_str(), link.c_str());
        runFor(std::chrono::seconds(5), 1);
        EXPECT_GE(changes, 1);
    }
    g_main_context_unref(context);
}

}  // namespace
