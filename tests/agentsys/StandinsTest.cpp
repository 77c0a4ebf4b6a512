// The Linux stand-ins of the agent's tools (build/tools) with recording fakes of the programs
// they drive (nmcli, timedatectl, rtcwake, xrandr) first in PATH: what each command text becomes,
// and that bad values reach none of them.

#include "AgentTestSupport.h"
#include "RecordingTool.h"
#include "SystemTestSupport.h"

#include <platform/ChildProcess.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class Standins : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = install.root + "/fakes";
        std::filesystem::create_directories(fakes);
        for (const char* name : {"timedatectl", "rtcwake"}) writeRecordingTool(fakes + "/" + name);
        // nmcli names the connection of a device; xrandr lists one primary output.
        writeFake("nmcli", "[ \"$1\" = -g ] && echo 'Wired connection 1'");
        writeFake("xrandr", "[ \"$1\" = --query ] && echo 'HDMI-1 connected primary 1920x1080+0+0 (normal left) 0mm x 0mm'");
    }
    // The extra shell line goes in before the script's last "exit 0", so it can print an answer
    // and the fake still succeeds, even when its "[" test is false. The generated script must
    // contain "exit 0": without it rfind gives npos and insert throws.
    void writeFake(const std::string& name, const std::string& extra) {
        std::string path = fakes + "/" + name;
        writeRecordingTool(path);
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        text.insert(text.rfind("exit 0"), extra + "\n");
        // Overwriting the existing file keeps the mode it already has, so no second chmod is
        // needed.
        std::ofstream(path) << text;
    }
    // Runs a stand-in; its exit code.
    int run(const std::string& tool, const std::vector<std::string>& args) {
        // The tools folder lies beside the bin folder; without the variable the path is relative
        // to the working directory, as in build/bin/../tools/tzutil.
        std::string bin = std::getenv("VITREL_BIN_DIR") ? std::getenv("VITREL_BIN_DIR") : "build/bin";
        std::vector<std::string> argv = {bin + "/../tools/" + tool};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::ChildProcess child;
        platform::ChildProcess::Options options;
        // The fakes folder comes before the inherited PATH, so a fake wins over an installed
        // program of the same name while other commands are still found.
        options.environment = {{"PATH", fakes + ":" + std::string(std::getenv("PATH"))},
                               {"VITREL_CONFIG", install.configPath}};
        options.output = platform::ChildStream::Capture;
        options.errors = platform::ChildStream::Capture;
        // A run that gives no exit code returns -1, which matches neither the 0 nor the 1 the
        // tests expect.
        std::optional<int> exit = platform::ChildProcess::run(child, argv, options, std::chrono::seconds(20));
        output = child.output();
        return exit.value_or(-1);
    }
    std::vector<std::string> runs(const std::string& fake) { return recordedRuns(fakes + "/" + fake); }

    AgentTestInstall install;
    std::string fakes;
    std::string output;
};

TEST_F(Standins, TimeZoneToolSetsTheZoneOfTheKey) {
    EXPECT_EQ(0, run("tzutil", {"/s", "GMT Standard Time"}));
    EXPECT_EQ(0, run("tzutil", {"/s", "Korea Standard Time"}));
    EXPECT_EQ(1, run("tzutil", {"/s", "Mars Standard Time"}));
    EXPECT_EQ(1, run("tzutil", {"/s"}));
    // Four runs but two records: the unknown zone and the missing name end with 1 before
    // timedatectl is called.
    EXPECT_EQ((std::vector<std::string>{"set-timezone|Europe/London", "set-timezone|Asia/Seoul"}), runs("timedatectl"));
    // The fake is replaced after the record was compared; the command that succeeded above must
    // now return 1, so a timedatectl failure is passed on.
    writeRecordingTool(fakes + "/timedatectl", 1);
    EXPECT_EQ(1, run("tzutil", {"/s", "GMT Standard Time"}));

    writeFile(install.root + "/etc/timezone", "Asia/Tokyo\n");
    EXPECT_EQ(0, run("tzutil", {"/g"}));
    EXPECT_EQ("Tokyo Standard Time\n", output);
}

TEST_F(Standins, NetworkShellBecomesNetworkManagerCalls) {
    EXPECT_EQ(0, run("netsh", {"interface", "ip", "set", "address", "name=eth0", "source=static", "addr=10.0.0.7",
                               "mask=255.255.255.0", "gateway=10.0.0.1", "gwmetric=1"}));
    EXPECT_EQ(0, run("netsh", {"interface", "ip", "set", "dns", "name=eth0", "source=static", "addr=none"}));
    EXPECT_EQ(0, run("netsh", {"interface", "ip", "set", "address", "name=eth0", "source=dhcp"}));
    EXPECT_EQ((std::vector<std::string>{
                  "-g|GENERAL.CONNECTION|device|show|eth0",
                  "connection|modify|Wired connection 1|ipv4.method|manual|ipv4.addresses|10.0.0.7/24|ipv4.gateway|10.0.0.1",
                  "connection|up|Wired connection 1",
                  "-g|GENERAL.CONNECTION|device|show|eth0",
                  "connection|modify|Wired connection 1|ipv4.dns||ipv4.ignore-auto-dns|no",
                  "connection|up|Wired connection 1",
                  "-g|GENERAL.CONNECTION|device|show|eth0",
                  "connection|modify|Wired connection 1|ipv4.method|auto|ipv4.addresses||ipv4.gateway|",
                  "connection|up|Wired connection 1"}),
              runs("nmcli"));
    // Without this the nine calls above would still be on record and the check for an empty one
    // would fail.
    std::filesystem::remove(fakes + "/nmcli.log");
    // Bad values reach no NetworkManager call.
    std::vector<std::vector<std::string>> bad = {
        {"interface", "ip", "set", "address", "name=eth0", "source=static", "addr=10.0.0.7;reboot", "mask=255.255.255.0"},
        {"interface", "ip", "set", "address", "name=eth0", "source=static", "addr=10.0.0.7", "mask=255.0.255.0"},
        {"interface", "ip", "set", "address", "name=eth0", "source=static", "addr=10.0.0.7", "mask=255.255.255.0",
         "gateway=10.1"},
        {"interface", "ip", "set", "dns", "name=eth0", "source=static", "addr=8.8.8"},
        {"interface", "ip", "set", "address", "name=--help", "source=dhcp"},
        {"interface", "ip", "set", "address", "name=eth0", "source=bootp"},
        {"interface", "ip", "delete", "address", "name=eth0"},
    };
    // The message reads args[4], so a new row needs at least five arguments.
    for (const auto& args : bad) EXPECT_EQ(1, run("netsh", args)) << args[4] << " " << args.back();
    EXPECT_TRUE(runs("nmcli").empty());
}

TEST_F(Standins, WakeUpAndRotationTools) {
    EXPECT_EQ(0, run("Dormix", {"-enable", "07:05"}));
    EXPECT_EQ(0, run("Dormix", {"-disable"}));
    for (const char* bad : {"24:00", "7:60", "7:05;reboot", ""}) EXPECT_EQ(1, run("Dormix", {"-enable", bad})) << bad;
    std::vector<std::string> wake = runs("rtcwake");
    // One record for -enable and one for -disable; the four bad times left none.
    ASSERT_EQ(2u, wake.size());
    EXPECT_EQ(0u, wake[0].rfind("-m|no|-t|", 0));
    // The prefix "-m|no|-t|" is nine characters long, so the number starts at index 9; it is an
    // absolute time in seconds since the epoch.
    long at = std::stol(wake[0].substr(9));
    long now = static_cast<long>(std::time(nullptr));
    EXPECT_GT(at, now);                 // the next 07:05, today or tomorrow
    EXPECT_LE(at, now + 24 * 3600);
    EXPECT_EQ("-m|disable", wake[1]);

    EXPECT_EQ(0, run("RunDLL32", {"NvCpl.dll,dtcfg", "rotate", "1", "90"}));
    EXPECT_EQ(1, run("RunDLL32", {"NvCpl.dll,dtcfg", "rotate", "1", "45"}));
    // HDMI-1 comes from the line the fake prints for --query, and 90 degrees becomes "left". The
    // 45 degree request adds not even a query.
    EXPECT_EQ((std::vector<std::string>{"--query", "--output|HDMI-1|--rotate|left"}), runs("xrandr"));
}

}  // namespace
