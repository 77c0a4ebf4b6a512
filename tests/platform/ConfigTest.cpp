#include "platform/Config.h"
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

std::string writeTemp(const std::string& text) {
    char name[] = "/tmp/vitrel-config-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    std::ofstream(name) << text;
    return name;
}

TEST(Config, ReadsKeysAndFallsBackToDefaults) {
    std::string path = writeTemp(
        "[Vitrel Player]\nData_Dir=/tmp/data\nVersion=2.1\n"
        "[Platform]\nRun_Dir=/tmp/run\nSys_Root=/tmp/root/\nMonitors=\n");
    platform::Config config(path);
    EXPECT_TRUE(config.loaded());
    EXPECT_EQ(config.dataDir(), "/tmp/data");
    EXPECT_EQ(config.version(), "2.1");
    EXPECT_EQ(config.runDir(), "/tmp/run");
    EXPECT_EQ(config.toolsDir(), "/opt/vitrel/tools");
    EXPECT_EQ(config.tempDir(), "/tmp/data/Temp");
    EXPECT_TRUE(config.has("Platform", "Monitors"));
    EXPECT_EQ(config.monitors(), "");
    EXPECT_EQ(config.sysPath("/sys/class/net"), "/tmp/root/sys/class/net");
    std::remove(path.c_str());
}

TEST(Config, MissingFileGivesDefaults) {
    platform::Config config("/nonexistent/vitrel.conf");
    EXPECT_FALSE(config.loaded());
    EXPECT_EQ(config.dataDir(), "/var/lib/DuvevoVuded");
    EXPECT_EQ(config.sysPath("/proc/stat"), "/proc/stat");
}

TEST(FormatText, CutsAndNeverInterpretsArguments) {
    EXPECT_EQ(platform::formatText(0, "[%s]", "50%s %n"), "[50%s %n]");
    EXPECT_EQ(platform::formatText(4, "%s", "abcdefgh"), "abcd");
}

}  // namespace
