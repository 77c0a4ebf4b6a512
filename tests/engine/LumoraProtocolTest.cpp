// The real player against fake windows of the channel manager and the management side.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>
#include <set>

#include "PlayerHarness.h"

using namespace lumora_test;
namespace fs = std::filesystem;

namespace {

bool isRequest(const Received& r) { return r.msg == platform::WM_COPYDATA && r.text == "RqAnySched"; }

// The channel number travels in dwData and not in the text, so this is how requests of several
// players to one manager are told apart.
auto requestFrom(std::uint64_t channel) {
    return [channel](const Received& r) { return isRequest(r) && r.dwData == channel; };
}

class LumoraTest : public testing::Test {
protected:
    // Built before the test body runs, so the configuration is in the environment before a player
    // starts. It outlives the players and windows of the body, so the folders are removed after
    // those have ended.
    Installation m_installation;
};

TEST_F(LumoraTest, AsksForWorkAtStartAndOnceMoreUnlessAScheduleCame) {
    FakeWindow manager("Channel_Manager");
    Player idle({"ch01"});
    Player scheduled({"ch02"});
    auto first1 = manager.waitFor(requestFrom(1), 1, 5s);
    auto first2 = manager.waitFor(requestFrom(2), 1, 5s);
    ASSERT_EQ(first1.size(), 1u);
    ASSERT_EQ(first2.size(), 1u);
    EXPECT_EQ(sendText("ChPlayer_ch02", "StartSchd|/srv/media/Schedule/ch02/today.sce\n"), 0);
    // the schedule file is not there: taken all the same, and reported as unreadable
    EXPECT_NE(scheduled.waitForLog("SetScheduleXML Error"), std::string::npos);

    // waitFor counts from the first message the window got, so two matches mean the request at the
    // start and one more.
    auto again = manager.waitFor(requestFrom(1), 2, 30s);
    ASSERT_EQ(again.size(), 2u);
    // The timer runs for 10 s; half a second is allowed because the times are taken on arrival at
    // the fake window.
    EXPECT_GE(again[1].at - again[0].at, 9500ms);
    EXPECT_NE(idle.log().find("objPainter.SetTimer(TMID_ANYSCHED, 10000);"), std::string::npos);
    // the channel that took a schedule asks no more, and the request runs once per process
    std::this_thread::sleep_for(1500ms);
    // A limit of zero makes waitFor return what has already arrived, which is how these tests show
    // that nothing more came.
    EXPECT_EQ(manager.waitFor(requestFrom(2), 2, 0ms).size(), 1u);
    EXPECT_EQ(manager.waitFor(requestFrom(1), 3, 0ms).size(), 2u);
}

TEST_F(LumoraTest, OneProcessPerChannel) {
    FakeWindow manager("Channel_Manager");
    Player first({"ch01"});
    // The first player must be up before the second starts. Otherwise the two would race for the
    // channel, and the wrong one might be the one to exit.
    ASSERT_EQ(manager.waitFor(requestFrom(1), 1, 5s).size(), 1u);
    Player second({"ch01"});
    EXPECT_EQ(second.waitForExit(5s), 0);
    EXPECT_NE(second.log().find("[Lumora] [CH_PLAYER] ERROR_ALREADY_EXISTS\n"), std::string::npos);
    Player other({"ch02"});
    EXPECT_EQ(manager.waitFor(requestFrom(2), 1, 5s).size(), 1u);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(other.running());
    // an empty or blank command line ends at once
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"   "}}) {
        Player none(args);
        EXPECT_EQ(none.waitForExit(5s), 0);
    }
}

// One text sent to the player, with the answer and the log lines it must and must not cause. The
// expected lines are searched in the stretch of log that belongs to this text alone.
struct TextCase {
    const char* name;
    std::string bytes;                   // sent as they are (texts carry their NUL)
    std::optional<std::int64_t> result;  // nothing: the endpoint refuses it, no answer
    std::vector<std::string> logged;     // in this order
    std::vector<std::string> notLogged;
};

std::string withNul(const std::string& text) { return text + std::string(1, '\0'); }

TEST_F(LumoraTest, CommandTexts) {
    FakeWindow manager("Channel_Manager");
    Player player({"ch01"});
    ASSERT_EQ(manager.waitFor(requestFrom(1), 1, 5s).size(), 1u);

    // "Disconnected" begins at byte 10 + 4200 + 1 = 4211, behind the cut at 4159, so the kept text
    // ends among the x and the last command is lost.
    const std::string longText = "Connected\n" + std::string(4200, 'x') + "\nDisconnected\n";
    // A command needs its closing newline: "Terminate" without one is logged as received but not
    // run, and the player lives on for the next cases. In "inner_nul" the length 25 is 10 + 1 + 13
    // characters plus the literal's own NUL, so the data does end with a NUL and is accepted, but
    // reading stops at the inner one.
    const TextCase cases[] = {
        {"two_lines_and_tail", withNul("Connected\nStopSchd\nTerminate"), 0,
         {"OnChannelPlay Received Command: Connected\nStopSchd\nTerminate", "Received - Connected", "Received - StopSchd"},
         {"] Terminate\n", "Socket ParseCmd Error"}},
        {"unknown_word_stops", withNul("Bogus\nStopSchd\n"), 0, {"Received Command: Bogus"}, {"Received - StopSchd"}},
        {"empty", withNul(""), -1, {}, {"OnChannelPlay"}},
        // data that is no NUL-terminated text never reaches the player
        {"nothing", "", std::nullopt, {}, {"OnChannelPlay"}},
        {"cut_at_4159", withNul(longText), 0, {"Received - Connected"}, {"Received - Disconnected"}},
        {"no_nul", "Connected\nDisconnected\n", std::nullopt, {}, {"Received - Connected"}},
        {"inner_nul", std::string("Connected\n\0Disconnected\n", 25), 0, {"Received - Connected"}, {"Received - Disconnected"}},
        {"formats_are_text", withNul("NullCmd|%n%n%s%s%x\n"), 0, {"Received Path: %n%n%s%s%x\n"}, {}},
        {"binary", withNul("ListOff|\x01\x02\xfe\xff\n"), 0, {"Received Path: \x01\x02\xEF\xBF\xBD\xEF\xBF\xBD\n"}, {}},
        {"other_channel", withNul("StartSchd|C:\\Data\\SCHEDULE\\CH02\\a.sce\n"), 0,
         {"g_stChannelInfo.channel_number = 2", "g_stChannelInfo.channel_number=2 != g_stChannelInfo.channel_launcher=1"},
         {"Received - StartSchd"}},
        // a text read to its end is done: no complaint about its empty rest
        {"own_channel_or_none", withNul("StartCnvs|/srv/a.cts\n"), 0,
         {"g_stChannelInfo.channel_number = 1", "Received - StartCnvs"}, {"Socket ParseCmd Error"}},
        {"notification", withNul("QJInitialized"), 0, {"Can't parse the received command!", "Player Menu is not found!!"}, {}},
        {"missing_usb_list", withNul("ListOn\n"), 0, {"USBList is not found!!"}, {}},
        {"short", withNul("ab"), 0, {"Socket ParseCmd Error: strMsg.length() < 3"}, {}},
    };
    int marker = 0;
    // Everything logged during the start is left out, so the first case is not judged by it.
    size_t from = player.log().size();
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sendBytes("ChPlayer_ch01", c.bytes), c.result);
        // A numbered command follows each case through the same window. Its log lines mark where
        // the output of the case ends, even when the case itself logs nothing.
        std::string mark = "marker-" + std::to_string(++marker);
        ASSERT_EQ(sendText("ChPlayer_ch01", "NullCmd|" + mark + "\n"), 0);
        // The search text begins with the marker's own "[START]" line, so the stretch ends before
        // the player handles the marker. Were it cut later, the cases that forbid "OnChannelPlay"
        // would find the marker's line and fail.
        size_t end = player.waitForLog("[START] OnChannelPlay \n[Lumora] [CH_PLAYER] ch01 : OnChannelPlay Received Command: NullCmd|" + mark, 5s, from);
        ASSERT_NE(end, std::string::npos);
        std::string part = player.log().substr(from, end - from);
        size_t at = 0;
        for (const std::string& line : c.logged) {
            size_t found = part.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n--- log:\n" << part;
            // Moving past each hit enforces the order. A missing line leaves the position as it
            // is, so the lines after it are still checked.
            if (found != std::string::npos) at = found + line.size();
        }
        for (const std::string& line : c.notLogged) EXPECT_EQ(part.find(line), std::string::npos) << line;
        // The next case starts at the last line the marker is known to cause, behind the marker's
        // "OnChannelPlay" lines.
        from = player.waitForLog("Received Path: " + mark + "\n", 5s, end);
        ASSERT_NE(from, std::string::npos);
    }
    EXPECT_TRUE(player.running());

    // "Terminate" ends the loop cleanly.
    EXPECT_EQ(sendText("ChPlayer_ch01", "Terminate\n"), 0);
    // A player that ran its loop and was told to end exits with 1; those that refuse to start exit
    // with 0.
    EXPECT_EQ(player.waitForExit(5s), 1);
}

bool isWizard(const Received& r) { return r.msg == platform::WM_COPYDATA && r.text == "CHANNEL|ShowWizard"; }

// Waits until the watchdog, which looks for its launcher every 3 s, has missed it twice after
// `from`: at least 3 s have passed, time enough for three more wizard requests.
void waitTwoLauncherLookups(Player& player, size_t from) {
    size_t first = player.waitForLog(" : Can't find my launcher!", 10s, from);
    ASSERT_NE(first, std::string::npos);
    // Starting one character further keeps the search from finding the same line again.
    ASSERT_NE(player.waitForLog(" : Can't find my launcher!", 10s, first + 1), std::string::npos);
}

TEST_F(LumoraTest, WizardRequestAfterQJInitialized) {
    FakeWindow manager("Channel_Manager");
    FakeWindow menu("Player Menu");
    Player player({"ch01"});
    ASSERT_TRUE(manager.listening());
    ASSERT_EQ(manager.waitFor(requestFrom(1), 1, 5s).size(), 1u) << player.log();
    // Taken before the send, so the measured gap cannot come out shorter than the player's real
    // delay.
    auto sent = Clock::now();
    EXPECT_EQ(sendText("ChPlayer_ch01", "QJInitialized"), 0);
    auto wizard = manager.waitFor(isWizard, 1, 10s);
    ASSERT_EQ(wizard.size(), 1u);
    EXPECT_EQ(wizard[0].dwData, 1u);
    // The request does not come straight from the handling of the text but about a second later.
    EXPECT_GE(wizard[0].at - sent, 900ms);
    auto raised = menu.waitFor([](const Received& r) { return r.msg == 0x0006 && r.wParam == 1; }, 1, 3s);
    EXPECT_GE(raised.size(), 1u);
    size_t found = player.waitForLog("Player Menu found!!");
    ASSERT_NE(found, std::string::npos);
    waitTwoLauncherLookups(player, found);
    EXPECT_EQ(manager.waitFor(isWizard, 2, 0ms).size(), 1u);
}

// Asked once, without retry: a channel manager that is not there loses it, as any other report.
TEST_F(LumoraTest, WizardRequestIsNotRepeated) {
    Player player({"ch01"});
    // Shows that the player is up and that its first report was lost, before the text under test
    // is sent.
    ASSERT_NE(player.waitForLog("Can't send WM_COPYDATA to Channel Manager = RqAnySched"), std::string::npos);
    EXPECT_EQ(sendText("ChPlayer_ch01", "QJInitialized"), 0);
    const std::string lostLine = "Can't send WM_COPYDATA to Channel Manager = CHANNEL|ShowWizard";
    size_t lost = player.waitForLog(lostLine, 10s);
    ASSERT_NE(lost, std::string::npos);
    // The manager appears only after the loss was logged, so a repeated request would now find a
    // window and be seen.
    FakeWindow manager("Channel_Manager");
    waitTwoLauncherLookups(player, lost);
    EXPECT_EQ(manager.waitFor(isWizard, 1, 0ms).size(), 0u);
    // Looks behind the logged loss for a second attempt, which would show here even if it had not
    // reached the manager.
    EXPECT_EQ(player.log().find("CHANNEL|ShowWizard", lost + lostLine.size()), std::string::npos);
}

// LibreOffice converts with a profile of each channel's own: a channel's player ends what an earlier
// run of that channel left converting with it, and no other Office program.
TEST_F(LumoraTest, EachChannelEndsTheOfficeProgramsItsEarlierRunLeft) {
    // Starts a sleeping Python program that carries the profile argument on its command line, as a
    // converting Office program would. Python does not act on the argument; it only makes the
    // process recognisable.
    auto leftover = [&](const std::string& profile) {
        auto program = std::make_unique<platform::ChildProcess>();
        const std::string argument = "-env:UserInstallation=file://" + m_installation.root() + profile;
        EXPECT_TRUE(program->start({"/usr/bin/python3", "-c", "import time; time.sleep(60)", argument}));
        // Waits up to 500 times 10 ms until /proc shows the argument. Just after the start the
        // process may not yet have its new command line, and the player could overlook it.
        for (int i = 0; i < 500; ++i) {
            std::ifstream in("/proc/" + std::to_string(program->pid()) + "/cmdline");
            std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (line.find(argument) != std::string::npos) break;
            std::this_thread::sleep_for(10ms);
        }
        return program;
    };
    auto first = leftover("/data/Office/Profile/ch01");
    auto second = leftover("/data/Office/Profile/ch02");
    // A profile outside the channels' folder stands for an Office program the user runs; it must
    // survive.
    auto users = leftover("/home/.config/libreoffice/4");
    FakeWindow manager("Channel_Manager");
    Player player({"ch02"});
    // Once the request has arrived, the player's start is far enough along to check the leftovers.
    ASSERT_EQ(manager.waitFor(requestFrom(2), 1, 10s).size(), 1u);
    EXPECT_TRUE(second->wait(5s).has_value());
    EXPECT_NE(player.log().find("[STATUS]\tpython3"), std::string::npos) << player.log();
    // A wait of zero without a value means the process is still running.
    EXPECT_FALSE(first->wait(0ms).has_value());
    EXPECT_FALSE(users->wait(0ms).has_value());
}

// Every file below the root, run folder excepted.
std::set<std::string> filesOutsideRun(const std::string& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string path = entry.path().string();
        // Paths are kept in a sorted set, so two snapshots compare equal whatever order the
        // folders are read in.
        if (path.rfind(root + "/run", 0) != 0) files.insert(path);
    }
    return files;
}

TEST_F(LumoraTest, ChannelNamesStayInsideTheRunFolder) {
    FakeWindow manager("Channel_Manager");
    auto before = filesOutsideRun(m_installation.root());
    // Names with parent folders, slashes, a percent escape and a blank: each must still give a
    // working window title, while no file appears elsewhere below the root.
    const std::vector<std::string> names = {"../../x", "ch01/../..", "..", "%2F", "ch 02"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Player player({name});
        ASSERT_NE(player.waitForLog("CopyDataMsg: RqAnySched"), std::string::npos) << player.log();
        EXPECT_EQ(sendText("ChPlayer_" + name, "Connected\n"), 0);
        EXPECT_NE(player.waitForLog("Received - Connected"), std::string::npos);
        EXPECT_EQ(sendText("ChPlayer_" + name, "Terminate\n"), 0);
        // The player has ended before the next one starts, so the comparison after the loop also
        // covers files left behind at exit.
        EXPECT_EQ(player.waitForExit(5s), 1);
    }
    EXPECT_EQ(filesOutsideRun(m_installation.root()), before);
    // a name far beyond what a file name holds is refused cleanly
    Player huge({std::string(300, '/')});
    EXPECT_EQ(huge.waitForExit(5s), 0);
}

}  // namespace
