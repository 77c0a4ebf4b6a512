/*
 * Checks the configuration reader, the text formatter and the debug output. Configuration files
 * are written to temporary paths and read directly or through the shared instance, which finds its
 * file by an environment variable. The debug output tests capture standard error and compare it
 * with what was written. The environment and the stamping switch are shared by the whole process,
 * so each test that changes them sets them back.
 */
#include "platform/Config.h"
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

namespace {

// mkstemp replaces the X's in place, so the name must be a writable array, and it creates the file
// so that no other process gets the same name. The stream is a temporary that closes at the end of
// its statement, so the text is on disk before the name is returned. The caller removes the file.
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
    // No key gives this one: it follows from Data_Dir.
    EXPECT_EQ(config.tempDir(), "/tmp/data/Temp");
    // A key with an empty value counts as present, which sets it apart from a missing one.
    EXPECT_TRUE(config.has("Platform", "Monitors"));
    EXPECT_EQ(config.monitors(), "");
    // Sys_Root ends in a slash and the path begins with one; the result must hold only one of
    // them.
    EXPECT_EQ(config.sysPath("/sys/class/net"), "/tmp/root/sys/class/net");
    std::remove(path.c_str());
}

TEST(Config, MissingFileGivesDefaults) {
    platform::Config config("/nonexistent/vitrel.conf");
    EXPECT_FALSE(config.loaded());
    EXPECT_EQ(config.dataDir(), "/var/lib/DuvevoVuded");
    EXPECT_EQ(config.sysPath("/proc/stat"), "/proc/stat");
}

// Threads read the configuration while another reloads it: a reference taken before a reload
// stays readable (the sanitizer build catches a freed one).
TEST(Config, AReloadNeverFreesWhatAnotherThreadReads) {
    std::string first = writeTemp("[Platform]\nRun_Dir=/tmp/run-a\n");
    std::string second = writeTemp("[Platform]\nRun_Dir=/tmp/run-b\n");
    ::setenv("VITREL_CONFIG", first.c_str(), 1);
    platform::Config::reload();
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                // The reference is kept for 20 reads while the main thread goes on reloading, so
                // it often outlives the configuration that was current when it was taken.
                const platform::Config& config = platform::Config::instance();
                for (int i = 0; i < 20; ++i) {
                    std::string dir = config.runDir();
                    if (dir != "/tmp/run-a" && dir != "/tmp/run-b") ++wrong;
                }
            }
        });
    }
    // Even rounds load the second file and odd ones the first. The last round is 1999, so run-a is
    // what must be in force after the loop.
    for (int i = 0; i < 2000; ++i) {
        ::setenv("VITREL_CONFIG", (i % 2 ? first : second).c_str(), 1);
        platform::Config::reload();
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(platform::Config::instance().runDir(), "/tmp/run-a");
    ::unsetenv("VITREL_CONFIG");
    // Reloads without the variable, so that later tests do not see values from a removed file.
    platform::Config::reload();
    std::remove(first.c_str());
    std::remove(second.c_str());
}

TEST(FormatText, CutsAndNeverInterpretsArguments) {
    // A limit of 0 means no cut. Percent signs inside an argument are plain text, which matters
    // most for %n.
    EXPECT_EQ(platform::formatText(0, "[%s]", "50%s %n"), "[50%s %n]");
    EXPECT_EQ(platform::formatText(4, "%s", "abcdefgh"), "abcd");
}

TEST(DebugOutput, StampsEachWriteThatBeginsALine) {
    // Date, time with milliseconds and one blank.
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
    platform::stampDebugOutputLines(true);
    testing::internal::CaptureStderr();
    platform::writeDebugOutput("one\ntwo\n");  // one event over two lines keeps its text
    platform::writeDebugOutput("three ");        // a line written in two parts gets one stamp
    platform::writeDebugOutput("3%s\n");
    std::string out = testing::internal::GetCapturedStderr();
    platform::stampDebugOutputLines(false);
    EXPECT_TRUE(std::regex_match(out, std::regex(stamp + "one\ntwo\n" + stamp + "three 3%s\n"))) << out;

    testing::internal::CaptureStderr();
    platform::writeDebugOutput("plain\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain\n");
}

TEST(DebugOutput, TheJournalIsKnownByTheDeviceAndInodeOfStandardError) {
    struct stat st {};
    ASSERT_EQ(fstat(2, &st), 0);
    // The form systemd uses for JOURNAL_STREAM: device, colon, inode.
    std::string own = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // "1:1" is well formed but names another file, and "garbage" cannot be parsed; both must give
    // false.
    for (auto [value, journal] : {std::pair{own, true}, {"1:1", false}, {"garbage", false}}) {
        setenv("JOURNAL_STREAM", std::string(value).c_str(), 1);
        EXPECT_EQ(platform::standardErrorIsJournal(), journal) << value;
    }
    unsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(platform::standardErrorIsJournal());
}

}  // namespace
