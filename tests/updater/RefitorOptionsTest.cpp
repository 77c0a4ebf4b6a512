// Refitor's command line: dispatch, help, versions and the maintenance options, each run as the
// real program against stub tools and an EC RAM file.

#include "RefitorFixture.h"

namespace refitor_test {
namespace {

// The same value ecFlag() gives for a missing file, so one constant serves as the start and as the
// expected end of a case without a device. It lies outside the byte range 0 to 255.
constexpr int kNoEcFile = -1;

// One run of Refitor: the state set up before it and everything expected after it. Console text
// and calls are compared whole, so the order of the lines counts as well.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    int ecStart;             // kNoEcFile: the EC device cannot be opened
    const char* failingTool; // this stub exits with 1 ("" none; "taskkill-missing": no taskkill at all)
    std::string console;
    int ecFinal;
    std::string calls;
    int exitCode;
};

// Expected from /commit and /enable when the taskkill stub runs and exits with 0. The number in
// brackets is the tool's exit code; the 1 before it stays 1 when a tool fails, as the ewfmgr cases
// show with "returned 1 done!!(1)". A tool that cannot be started gives "returned 0" instead.
const char* const kKillUi =
    "[STATUS]\ttaskkill.exe /f /t /im Corvane.exe\n"
    "[STATUS]\ttaskkill.exe returned 1 done!!(0)\n"
    "[STATUS]\tVitrel Player is being killed by Refitor. Bye...\n";
const char* const kOpenFailed = "hec == INVALID_HANDLE_VALUE.\nError during open\n";

// Takes std::string parts so that the shared texts, some of them plain char pointers, can be mixed
// with literals; two pointers could not be added with +.
std::string join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) text += part;
    return text;
}

// Runs the cases one after another on one machine folder. Each checks three traces of a run: what
// it printed, what it left in the EC byte and which tools it called in which order. The exit code
// is 0 even where a tool fails, so only the console text tells a failure from a success.
TEST_F(RefitorFixture, OptionsAgainstTheEcByte) {
    const std::string commitCalls = "taskkill /f /t /im Corvane.exe\newfmgr C: -commit\nshutdown /r /f\n";
    const std::string enableCalls = "taskkill /f /t /im Corvane.exe\newfmgr C: -enable\nshutdown /r /f\n";
    const std::string commitRun = "[STATUS]\tewfmgr.exe C: -commit\n[STATUS]\tewfmgr.exe returned 1 done!!(0)\n";
    const std::string enableRun = "[STATUS]\tewfmgr.exe C: -enable\n[STATUS]\tewfmgr.exe returned 1 done!!(0)\n";
    const std::string disableRun =
        "[STATUS]\tewfmgr.exe C: -commitanddisable -live\n[STATUS]\tewfmgr.exe returned 1 done!!(0)\n";

    // The bytes show which bits matter. 0x60 holds 0x40 and 0x20 and reads as 0xaa, so 0x40 goes
    // first; 0x2f holds only 0x20 and reads as 0x55; 0x9f holds neither and reads as 0x0. /ecclear
    // on 0x60 takes only 0x40 and leaves 0x20, while /setreseal turns 0x02 into 0x22 and keeps the
    // other bits. In the /commit cases a failed EC step is printed before the kill and stops
    // neither ewfmgr nor the reboot.
    const std::vector<OptionCase> cases = {
        {"ecread image", {"/ecread"}, 0x60, "", "[CHECK]\t/ecread gets state of EC. Code is 0xaa\n", 0x60, "", 0},
        {"ecread reseal", {"/ecread"}, 0x2f, "", "[CHECK]\t/ecread gets state of EC. Code is 0x55\n", 0x2f, "", 0},
        {"ecread none", {"/ecread"}, 0x9f, "", "[CHECK]\t/ecread gets state of EC. Code is 0x0\n", 0x9f, "", 0},
        {"ecread no device", {"/ecread"}, kNoEcFile, "",
         "hec == INVALID_HANDLE_VALUE.\nError during open\n[CHECK]\t/ecread gets state of EC. Code is 0x3e7\n",
         kNoEcFile, "", 0},
        {"ecclear both: image bit only", {"/ecclear"}, 0x60, "", "[CHECK]\t/ecclear gets state of EC. return is 1\n",
         0x20, "", 0},
        {"ecclear neither", {"/ecclear"}, 0x02, "", "Error EC ram\n[CHECK]\t/ecclear gets state of EC. return is 0\n",
         0x02, "", 0},
        {"ecclear no device", {"/ecclear"}, kNoEcFile, "",
         "hec == INVALID_HANDLE_VALUE.\nError during open\n[CHECK]\t/ecclear gets state of EC. return is 0\n", kNoEcFile,
         "", 0},
        {"setreseal", {"/setreseal"}, 0x02, "", "[CHECK]\t/setreseal gets state of EC. return is 1\n", 0x22, "", 0},
        {"setreseal already", {"/setreseal"}, 0x20, "",
         "Error EC ram\n[CHECK]\t/setreseal gets state of EC. return is 0\n", 0x20, "", 0},
        {"setimage", {"/setimage"}, 0x00, "", join({disableRun, "[CHECK]\t/setimage gets state of EC. return is 1\n"}),
         0x80, "ewfmgr C: -commitanddisable -live\n", 0},
        {"setimage already set: filter disabled all the same", {"/setimage"}, 0x80, "",
         join({disableRun, "Error EC ram\n[CHECK]\t/setimage gets state of EC. return is 0\n"}), 0x80,
         "ewfmgr C: -commitanddisable -live\n", 0},
        {"setimage failing ewfmgr", {"/setimage"}, 0x00, "ewfmgr",
         "[STATUS]\tewfmgr.exe C: -commitanddisable -live\n[STATUS]\tewfmgr.exe returned 1 done!!(1)\n"
         "[ERROR]\tEWF Disable is failed. Please Retry...\n[CHECK]\t/setimage gets state of EC. return is 1\n",
         0x80, "ewfmgr C: -commitanddisable -live\n", 0},
        {"commit", {"/commit"}, 0x40, "", join({kKillUi, commitRun}), 0x00, commitCalls, 0},
        {"commit with nothing to clear", {"/commit"}, 0x00, "", join({"Error EC ram\n", kKillUi, commitRun}), 0x00,
         commitCalls, 0},
        {"commit with no EC", {"/commit"}, kNoEcFile, "", join({kOpenFailed, kKillUi, commitRun}), kNoEcFile,
         commitCalls, 0},
        {"commit failing ewfmgr", {"/commit"}, 0x20, "ewfmgr",
         join({kKillUi, "[STATUS]\tewfmgr.exe C: -commit\n[STATUS]\tewfmgr.exe returned 1 done!!(1)\n",
               "[ERROR]\tEWF commit is failed. Please Retry...\n"}),
         0x00, commitCalls, 0},
        {"commit refused reboot", {"/commit"}, 0x20, "shutdown",
         join({kKillUi, commitRun, "[ERROR]\tRebooting player is failed. Please Retry...\n"}), 0x00,
         commitCalls, 0},
        {"enable", {"/enable"}, 0x20, "", join({kKillUi, enableRun}), 0x00, enableCalls, 0},
        {"enable without taskkill", {"/enable"}, 0x20, "taskkill-missing",
         join({"[STATUS]\ttaskkill.exe /f /t /im Corvane.exe\n[ERROR]\ttaskkill.exe returned 0.. return..\n",
               enableRun}),
         0x00, "ewfmgr C: -enable\nshutdown /r /f\n", 0},
        {"enable failing ewfmgr", {"/enable"}, 0x20, "ewfmgr",
         join({kKillUi, "[STATUS]\tewfmgr.exe C: -enable\n[STATUS]\tewfmgr.exe returned 1 done!!(1)\n",
               "[ERROR]\tEWF Enable is failed. Please Retry...\n"}),
         0x00, enableCalls, 0},
    };

    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(toolsDir() + "/calls");
        // Back to working stubs with exit code 0: an earlier case may have left an exit file or
        // removed taskkill altogether. This has to come before the failure of the present case is
        // set up, or it would undo it.
        for (const char* tool : {"taskkill", "ewfmgr", "fbreseal", "shutdown"}) {
            std::filesystem::remove(toolsDir() + "/" + tool + ".exit");
            writeStub(tool);
        }
        // Without the file the tool cannot be started at all, which Refitor reports differently
        // from a tool that starts and exits with 1.
        if (std::string(c.failingTool) == "taskkill-missing") {
            std::filesystem::remove(toolsDir() + "/taskkill");
        } else if (*c.failingTool) {
            setExitCode(c.failingTool, 1);
        }
        // Otherwise a case without a device would find the byte of the case before it.
        std::filesystem::remove(ecDevice());
        if (c.ecStart != kNoEcFile) writeEc(static_cast<std::uint8_t>(c.ecStart));

        RefitorRun run = runRefitor(c.arguments);
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(ecFlag(), c.ecFinal);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(run.exitCode, c.exitCode);
    }
}

// The reseal road: the reseal tool on its own thread, the reboot 5 s later whatever it does.
TEST_F(RefitorFixture, FbresealSetsTheResealBitAndRebootsAfterFiveSeconds) {
    struct Case {
        const char* name;
        int ecStart;
        int ecFinal;
        const char* consoleEnd;
        const char* calls;
    };
    // From 0x40 the clearing leaves 0x00 and setting the reseal bit gives 0x20, so the reseal tool
    // runs. From 0x60 the clearing leaves 0x20, the bit is found already set, and the tool is
    // skipped with an error, yet the reboot still follows. The kill here has no /t, unlike the one
    // of /commit and /enable.
    const Case cases[] = {
        {"after an OS image", 0x40, 0x20,
         "[STATUS]\tc:\\Windows\\system32\\fbreseal.exe  /keepall /computername\n",
         "taskkill /f /im Corvane.exe\nfbreseal /keepall /computername\nshutdown /r /f\n"},
        // Both done-bits: clearing takes the image bit, the reseal bit is still set.
        {"reseal bit already set", 0x60, 0x20, "Error EC ram\n[ERROR]\tEC /fbreseal is not executed. Please Retry...\n",
         "taskkill /f /im Corvane.exe\nshutdown /r /f\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stubs need no reset here, as neither case changes them or their exit codes; only the
        // record of calls would add up.
        std::filesystem::remove(toolsDir() + "/calls");
        writeEc(static_cast<std::uint8_t>(c.ecStart));
        RefitorRun run = runRefitor({"/fbreseal"});
        EXPECT_EQ(run.console, std::string("[STATUS]\ttaskkill.exe /f /im Corvane.exe\n"
                                           "[STATUS]\ttaskkill.exe returned 1 done!!(0)\n"
                                           "[STATUS]\tCorvane is being killed by Refitor. Bye...\n") +
                                   c.consoleEnd);
        EXPECT_EQ(ecFlag(), c.ecFinal);
        EXPECT_EQ(calls(), c.calls);
        // Only a lower bound: a loaded machine may take longer, but the reboot must not come
        // early. The time covers the whole run of the program.
        EXPECT_GE(run.elapsed, std::chrono::milliseconds(5000));
        EXPECT_EQ(run.exitCode, 0);
    }
}

// Command lines that must do nothing but print: the EC byte starts with both done-bits set, so
// that a maintenance option taken by mistake would show in the byte, the calls or the console.
TEST_F(RefitorFixture, DispatchHelpAndVersions) {
    writeEc(0x60);
    const std::string notCorrect = "Command line input is not correct. Please retry...\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string console;
    };
    // The number of arguments decides as well as the first word. /u with two or four arguments
    // gets the error line, while three arguments that begin with something other than the exact /u
    // end silently, as /U and update do. The 2.0.1 of the first case comes from the file
    // writeConfig() wrote.
    const Case cases[] = {
        {{}, "Current Vitrel Player Version is 2.0.1\nCurrent Refitor Version is V.13.12.16.4\n"},
        {{"?"},
         "********* Vitrel Refitor HELP *********\n"
         "Refitor V.13.12.16.4\n"
         "Refitor /u [Installation Filename] [Manager_IP_Address]\n"
         ": e.g. [Installation Filename]\t\"VitrelPlayer_setup.exe\"   \n"
         ": e.g. [Manager_IP_Address]\t\"192.180.1.1\"   \n"
         "\n"
         "Refitor /fbreseal \n: to execute ECCLR, fbreseal operation and rebooting\n\n"
         "Refitor /commit \n: to execute ewfmgr c: -commit and rebooting\n\n"
         "Refitor /enable \n: to execute ewfmgr c: -enable and rebooting\n\n"
         "Refitor /ecread or /ecclear or /setimage or /setreseal \n"
         ": to communicate with EC \n"},
        {{"/Ecread"}, notCorrect},  // options are case-sensitive
        {{"/ecread "}, notCorrect}, // and compared whole
        {{"/u", "x.exe"}, notCorrect},
        {{"/u", "x.exe", "1.2.3.4", "extra"}, notCorrect},
        {{"/U", "x.exe", "1.2.3.4"}, ""},
        {{"update", "x.exe", "1.2.3.4"}, ""},
    };
    for (const Case& c : cases) {
        // The run without arguments has no first element to name the trace after.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        RefitorRun run = runRefitor(c.arguments);
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(run.exitCode, 0);
        // The record is not removed between cases: no stub may run in any of them, so it must stay
        // missing throughout.
        EXPECT_EQ(calls(), "");
        EXPECT_EQ(ecFlag(), 0x60);
    }

    // The debugger output names the start and every argument; a missing version prints empty.
    writeConfig("/opt/vitrel");
    // Opening the file again empties it, so only Install_Dir remains and there is no Version to
    // read. The line is still printed, with nothing after "is ", and the program's own version
    // follows as before.
    std::ofstream(configPath()) << "[Vitrel Player]\nInstall_Dir=/opt/vitrel\n";
    RefitorRun run = runRefitor({});
    EXPECT_EQ(run.console, "Current Vitrel Player Version is \nCurrent Refitor Version is V.13.12.16.4\n");
    // Searched for rather than compared whole, so other debugger lines may stand around these two.
    EXPECT_NE(run.debug.find("Updater is started...\n"), std::string::npos);
    EXPECT_NE(run.debug.find("Refitor.exe without arguments is executed.\n"), std::string::npos);
}

}  // namespace
}  // namespace refitor_test
