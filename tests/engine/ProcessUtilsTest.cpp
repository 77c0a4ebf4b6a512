/*
 * Checks the process and file helpers against real programs, files and exit codes. The fixture
 * gives each of its tests a folder under /tmp and points the configuration there, so a tool
 * started by its bare name comes from that folder's tools directory. Running copies of sleep under
 * chosen names are the processes to be killed, and a small shell script records the arguments it
 * is given. What the helpers print is captured and compared along with their results. The image
 * encoder lookup needs none of this and runs without the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ProcessUtils.h"
#include "platform/ChildProcess.h"
#include "platform/Config.h"

using namespace lumora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class ProcessUtilsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        char name[] = "/tmp/lumora-utils-XXXXXX";
        m_root = mkdtemp(name);
        fs::create_directories(m_root + "/tools");
        std::ofstream(m_root + "/vitrel.conf") << "[Platform]\nRun_Dir=" << m_root << "/run\nTools_Dir=" << m_root << "/tools\n";
        // The variable has to be set before reload() for the configuration written above to be
        // found.
        setenv("VITREL_CONFIG", (m_root + "/vitrel.conf").c_str(), 1);
        platform::Config::reload();
    }
    void TearDown() override { fs::remove_all(m_root); }

    // A copy of sleep under another file name, running.
    std::unique_ptr<platform::ChildProcess> startCopy(const std::string& fileName) {
        std::string path = m_root + "/" + fileName;
        // Starting a second process under the same name reuses the copy, because copy_file throws
        // when its target exists.
        if (!fs::exists(path)) fs::copy_file("/bin/sleep", path);
        auto child = std::make_unique<platform::ChildProcess>();
        EXPECT_TRUE(child->start({path, "30"}));
        return child;
    }

    std::string m_root;
};

// Returns what run wrote to stderr. Calls cannot be nested: gtest allows one stderr capture at a
// time.
std::string quiet(const std::function<void()>& run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

TEST_F(ProcessUtilsTest, KillProcessByNameEndsOneMatchPerCall) {
    // The pid keeps parallel runs apart. It also makes the name longer than the 15 characters
    // Linux keeps as a process's short name, so comparing that short name alone would find
    // nothing.
    std::string image = "LumoraKillTest" + std::to_string(getpid());
    auto first = startCopy(image);
    auto second = startCopy(image);
    auto otherCase = startCopy("lumorakilltest" + std::to_string(getpid()));
    bool result = false;
    // The file on disk has no .EXE; the suffix is ignored for the match, in capitals here and in
    // small letters below, but kept in the log.
    std::string log = quiet([&] { result = KillProcessByName(image + ".EXE"); });
    EXPECT_TRUE(result);
    EXPECT_NE(log.find("[SUCCESS] " + image + ".EXE process exit"), std::string::npos);
    // The older process, with the lower pid, is expected to go first. wait(0ms) gives no extra
    // time, so it must have ended by the time KillProcessByName returns.
    ASSERT_TRUE(first->pid() < second->pid());
    EXPECT_TRUE(first->wait(0ms).has_value());
    EXPECT_FALSE(second->wait(0ms).has_value());

    quiet([&] { result = KillProcessByName(image + ".exe"); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(second->wait(0ms).has_value());

    // With no match left the result is still true; the log tells the difference.
    log = quiet([&] { result = KillProcessByName(image + ".EXE"); });
    EXPECT_TRUE(result);
    EXPECT_NE(log.find(image + ".EXE: There is no alive process"), std::string::npos);
    // another letter case is another program
    EXPECT_FALSE(otherCase->wait(0ms).has_value());
}

TEST_F(ProcessUtilsTest, ProcessHasModuleMatchesExactNames) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProcessHasModule(getpid(), "engine_utils_test"), 1);
    EXPECT_EQ(ProcessHasModule(getpid(), "ENGINE_UTILS_TEST"), 0);
    EXPECT_EQ(ProcessHasModule(getpid(), "no-such-module.so"), 0);
    // This pid is above the highest one Linux hands out, so no such process can exist.
    EXPECT_EQ(ProcessHasModule(999999999, "engine_utils_test"), 0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("process name : engine_utils_test\n"), std::string::npos);
}

TEST_F(ProcessUtilsTest, RunAndWaitSplitsParametersAndWaits) {
    std::string record = m_root + "/args";
    std::string tool = m_root + "/tools/recorder";
    // Each argument gets its own line in brackets, which shows where the parameter string was
    // split; the exit code 3 must turn up in the log.
    std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " << record << "\nexit 3\n";
    fs::permissions(tool, fs::perms(0755));
    bool started = false;
    // The quotes join a and b into one argument, while %s and %n must pass through as plain text,
    // both to the tool and into the log.
    std::string log = quiet([&] { started = RunAndWait("recorder.exe", "/f \"a b\" %s %n"); });
    EXPECT_TRUE(started);
    std::stringstream recorded;
    recorded << std::ifstream(record).rdbuf();
    EXPECT_EQ(recorded.str(), "[/f]\n[a b]\n[%s]\n[%n]\n");
    EXPECT_NE(log.find("[STATUS]\trecorder.exe /f \"a b\" %s %n\n"), std::string::npos);
    EXPECT_NE(log.find("[STATUS]\trecorder.exe returned 1 done!!(3)\n"), std::string::npos);

    // The recorder counted as started although it exited with 3; a tool that does not exist gives
    // false.
    log = quiet([&] { started = RunAndWait("missing-tool", ""); });
    EXPECT_FALSE(started);
    EXPECT_NE(log.find("[ERROR]\tmissing-tool returned"), std::string::npos);
}

TEST_F(ProcessUtilsTest, ForceDeleteFileClearsReadOnly) {
    std::string file = m_root + "/readonly";
    std::ofstream(file) << "x";
    chmod(file.c_str(), 0444);
    // Nonzero means deleted. The second call finds no file and returns 0.
    EXPECT_NE(ForceDeleteFile(file), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ForceDeleteFile(file), 0);
}

TEST(ImageEncoder, FindsWritableFormatsByMimeType) {
    std::string encoder;
    // An index of 0 or more means found. -1 means no writable format has that type, and an empty
    // type matches none.
    EXPECT_GE(FindImageEncoder("image/jpeg", encoder), 0);
    EXPECT_EQ(encoder, "jpeg");
    EXPECT_GE(FindImageEncoder("image/png", encoder), 0);
    EXPECT_EQ(encoder, "png");
    EXPECT_EQ(FindImageEncoder("image/x-none", encoder), -1);
    EXPECT_EQ(FindImageEncoder("", encoder), -1);
}

}  // namespace
