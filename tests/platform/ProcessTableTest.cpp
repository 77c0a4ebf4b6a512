/*
 * Looks up and ends processes by program name, tried on real children that run `sleep`.
 * ChildProcess starts them and reports how they ended: 128 plus the signal number, which tells a
 * process that gave way to SIGTERM from one that needed SIGKILL. Each child sleeps for 30 seconds
 * only, which bounds how long a stray one can live.
 */
#include "platform/ProcessTable.h"

#include "platform/ChildProcess.h"
#include "ProcessName.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::ProcessTable;

namespace {

// The suffix goes whatever its case, and folders before a backslash go too; ".exe" alone stays,
// since cutting it would leave an empty name.
TEST(ProcessTable, ImageNamesLoseOnlyTheirExeSuffix) {
    EXPECT_EQ(ProcessTable::baseNameOfImage("PPTVIEW.EXE"), "PPTVIEW");
    EXPECT_EQ(ProcessTable::baseNameOfImage("Lumora.exe"), "Lumora");
    EXPECT_EQ(ProcessTable::baseNameOfImage("Lumora"), "Lumora");
    EXPECT_EQ(ProcessTable::baseNameOfImage("C:\\Program Files\\X\\Ostrel.exe"), "Ostrel");
    EXPECT_EQ(ProcessTable::baseNameOfImage(".exe"), ".exe");
}

// Copies of `sleep` under several names: only the exact base name is found and ended. The names
// are this test's own, so that no other program on the machine is touched.
TEST(ProcessTable, EndsOnlyProcessesOfThatExactName) {
    testing_support::TestFolder folder;
    const std::string name = "Lumora" + std::to_string(::getpid());
    std::string lower = name;
    lower[0] = 'l';
    // Near misses: one letter more, another case, and a file whose real name ends in ".exe". The
    // last is not matched, because the lookup drops that suffix from the name asked for.
    std::vector<std::string> names{name, name + "x", lower, name + ".exe"};
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (const auto& n : names) {
        std::string path = folder.root() + "/" + n;
        std::filesystem::copy_file("/bin/sleep", path);
        children.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(children.back()->start({path, "30"}));
    }
    auto second = std::make_unique<ChildProcess>();
    ASSERT_TRUE(second->start({folder.root() + "/" + name, "30"}));

    std::vector<pid_t> expected{children[0]->pid(), second->pid()};
    // find() gives pids in ascending order, while start order need not match it once pids wrap
    // around.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ProcessTable::find(name + ".exe"), expected);
    EXPECT_EQ(ProcessTable::executableName(children[1]->pid()), name + "x");
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(ProcessTable::find(upper + ".EXE").empty());

    EXPECT_TRUE(ProcessTable::endAll(name + ".exe", 2s));
    EXPECT_EQ(children[0]->wait(5s), 128 + SIGTERM);
    EXPECT_EQ(second->wait(5s), 128 + SIGTERM);
    for (size_t i = 1; i < children.size(); ++i) EXPECT_TRUE(children[i]->running()) << names[i];
    EXPECT_TRUE(ProcessTable::find(name).empty());

    // None left: nothing to do is success.
    EXPECT_TRUE(ProcessTable::endAll(name + ".exe", 2s));
}

TEST(ProcessTable, EndingChecksTheNameOnceHeld) {
    ChildProcess child;
    ASSERT_TRUE(child.start({"sleep", "30"}));
    // The pid is alive but runs another program, so it is reported as not found and left running.
    EXPECT_EQ(ProcessTable::end(child.pid(), 1s, "Lumora.exe"), ProcessTable::EndResult::NotFound);
    EXPECT_TRUE(child.running());
    EXPECT_EQ(ProcessTable::end(child.pid(), 1s, "sleep"), ProcessTable::EndResult::Ended);
    EXPECT_EQ(child.wait(5s), 128 + SIGTERM);
}

TEST(ProcessTable, StubbornProcessIsKilledAfterTheGrace) {
    ChildProcess child;
    // An ignored signal stays ignored across exec, so the sleep itself disregards SIGTERM and ends
    // with 128 + 9 = 137.
    ASSERT_TRUE(child.start({"/bin/sh", "-c", "trap '' TERM; exec sleep 30"}));
    ASSERT_TRUE(testing_support::waitForProgram(child.pid(), "sleep"));  // the trap is set
    EXPECT_EQ(ProcessTable::end(child.pid(), 300ms), ProcessTable::EndResult::Ended);
    EXPECT_EQ(child.wait(5s), 128 + SIGKILL);
}

}  // namespace
