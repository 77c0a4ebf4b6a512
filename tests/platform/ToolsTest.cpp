/*
 * Runs external tools through Tools, with a small shell script in a temporary tools folder in the
 * place of a real one. The script records its arguments in a file beside itself and takes its exit
 * code and complaint from environment variables. Each test can so choose an outcome and then
 * compare the arguments, output and error text that come back.
 */
#include "platform/Tools.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
using platform::Tools;

namespace {

// A file that cannot be opened reads as empty, so a stub that never ran shows up as a failed
// comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A recording stub: writes its arguments one per line, prints "done" (and $STUB_SAYS on
        // standard error, when set), exits with $STUB_EXIT.
        folder.writeExecutable(folder.tools() + "/netsh",
                               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                               "echo done\n[ -n \"$STUB_SAYS\" ] && printf '%s\\n\\n' \"$STUB_SAYS\" >&2\n"
                               "exit ${STUB_EXIT:-0}\n");
    }
    // Built before SetUp runs, so the configuration already names this tools folder when the stub
    // is written.
    testing_support::TestFolder folder;
};

// Folders are cut at either kind of slash, so no path leads out of the tools folder; the suffix is
// matched in any case, but the rest keeps its own.
TEST_F(ToolsTest, ProgramFileIsInTheToolsFolderWithoutExe) {
    EXPECT_EQ(Tools::programPath("netsh"), folder.tools() + "/netsh");
    EXPECT_EQ(Tools::programPath("NETSH.EXE"), folder.tools() + "/NETSH");
    EXPECT_EQ(Tools::programPath("C:\\Windows\\System32\\tzutil.exe"), folder.tools() + "/tzutil");
    EXPECT_EQ(Tools::programPath("../../bin/sh"), folder.tools() + "/sh");
}

TEST_F(ToolsTest, RunsTheCommandTextAsArgvWithoutAShell) {
    // Quotes group words and then vanish, even in the middle of one: name="Local Area Connection"
    // arrives as a single argument. The semicolon and $(id) must arrive as plain text; a shell
    // would have run the touch.
    auto result = Tools::run("netsh.exe interface ip set address name=\"Local Area Connection\" static "
                             "\"x; touch " + folder.root() + "/pwned\" $(id)");
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.output, "done\n");
    EXPECT_EQ(readFile(folder.tools() + "/netsh.args"),
              "interface\nip\nset\naddress\nname=Local Area Connection\nstatic\nx; touch " + folder.root() +
                  "/pwned\n$(id)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.root() + "/pwned"));
}

TEST_F(ToolsTest, ExitCodeIsChecked) {
    platform::ChildProcess::Options options = Tools::captured();
    options.environment = {{"STUB_EXIT", "2"}};
    auto result = Tools::run("netsh", {"show"}, Tools::kDefaultTimeout, options);
    // The tool ran to its end, so only the exit code makes ok() false.
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, folder.tools() + "/netsh exited with 2");
}

// A failing tool's own complaint (its last line on standard error) goes into the reason.
TEST_F(ToolsTest, AFailedToolsComplaintIsPartOfTheReason) {
    platform::ChildProcess::Options options = Tools::captured();
    // The stub adds a blank line after this text, so the reason must skip blank lines at the end
    // and leave out "starting".
    options.environment = {{"STUB_EXIT", "1"}, {"STUB_SAYS", "starting\nThe requested operation requires elevation."}};
    auto failed = Tools::run("netsh", {"show"}, Tools::kDefaultTimeout, options);
    EXPECT_EQ(failed.error, folder.tools() + "/netsh exited with 1: The requested operation requires elevation.");
    options.environment = {{"STUB_EXIT", "0"}, {"STUB_SAYS", "a warning"}};
    auto succeeded = Tools::run("netsh", {"show"}, Tools::kDefaultTimeout, options);
    EXPECT_TRUE(succeeded.ok());
    // What a successful tool writes on standard error is no error.
    EXPECT_EQ(succeeded.error, "");
}

TEST_F(ToolsTest, MissingOrHangingToolFails) {
    // No such file is in the tools folder, so the run fails before anything starts.
    auto missing = Tools::run("ewfmgr c: -commit");
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error.empty());
    EXPECT_FALSE(Tools::run("").ok());

    folder.writeExecutable(folder.tools() + "/fbreseal", "#!/bin/sh\nexec sleep 30\n");
    auto hung = Tools::run("fbreseal", 200ms);
    // Started but not finished is what tells a time-out from a missing tool.
    EXPECT_TRUE(hung.started);
    EXPECT_FALSE(hung.finished);
    EXPECT_FALSE(hung.ok());
}

}  // namespace
