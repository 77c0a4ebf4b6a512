// The "/u" road end to end: stub tools, a stub installer in the Update folder and a listener on
// the manager port that records the status texts and when they arrive.

#include "ManagerListener.h"
#include "PrivateNetwork.h"
#include "RefitorFixture.h"

namespace refitor_test {
namespace {

// The initializer runs before main, so the environment is registered before RUN_ALL_TESTS, as
// googletest requires. Googletest takes ownership of the object, and nothing here may delete it.
const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// Each test starts with a stub installer in the Update folder. The expected console text is put
// together from kill() and installerRun(), while calls() gives the stub tools' own log of what was
// started and in which order.
class UpdateRoad : public RefitorFixture {
protected:
    void SetUp() override {
        RefitorFixture::SetUp();
        installer = updateDir() + "/VitrelPlayer_setup.exe";
        writeStub("installer", installer, "installer");
        // The path is resolved after the stub is written, because fs::canonical throws for a
        // missing file. The expected console texts hold this path, so it has to be free of
        // symbolic links and dot parts.
        installer = fs::canonical(installer).string();
        writeEc(0x00);
    }
    // Text of a taskkill that started and ended with 0. The 1 says that the tool was started, and
    // its exit code stands in the parentheses.
    std::string kill() const {
        return "[STATUS]\ttaskkill.exe /f /t /im Corvane.exe\n[STATUS]\ttaskkill.exe returned 1 done!!(0)\n";
    }
    // An exit code of 3 gives "returned 1 done!!(3)": the 1 stays even when the installer fails,
    // and a failure shows in the parentheses alone.
    std::string installerRun(int code) const {
        return "[STATUS]\t" + installer + " /S\n[STATUS]\t" + installer + " returned 1 done!!(" +
               std::to_string(code) + ")\n";
    }

    std::string installer;
};

TEST_F(UpdateRoad, InstallsReportsCommitsAndReboots) {
    // The listener has to be up before the run, because the program connects while it runs. The
    // arrivals are collected after the program has ended.
    ManagerListener manager;
    RefitorRun run = runRefitor({"/u", installer, "127.0.0.1"});
    std::vector<Arrival> texts = manager.arrivals();

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.console, kill() + "[STATUS]\tManager IP Addr: 127.0.0.1\n" + installerRun(0) +
                               "[STATUS]\tewfmgr.exe C: -commit\n[STATUS]\tewfmgr.exe returned 1 done!!(0)\n"
                               "Installation Completed....Rebooting the system. Please Wait... \n");
    // The order is part of the check: the player is ended before the installer runs, and the
    // overlay is committed before the reboot is asked for.
    EXPECT_EQ(calls(), "taskkill /f /t /im Corvane.exe\ninstaller /S\newfmgr C: -commit\nshutdown /r /f\n");
    EXPECT_FALSE(fs::exists(installer));

    // The texts are compared joined, since TCP keeps no message borders and two texts may come in
    // one arrival.
    EXPECT_EQ(ManagerListener::joined(texts),
              "Installation Start...Installation Completed...Deleting Installation Files..."
              "Changing EWF Setting to commit overlay...Rebooting System...");
    // The checks below index the first two arrivals, so the test has to stop here if there are
    // fewer.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Installation Start...");
    // There is a lower bound but no upper one, so a slow machine does not fail the test for a
    // longer pause.
    EXPECT_GE(texts[1].time - texts[0].time, std::chrono::milliseconds(2950));
    // This compares the beginning alone, as later texts may have come in the same arrival.
    EXPECT_EQ(texts[1].text.rfind("Installation Completed...", 0), 0u);

    EXPECT_NE(run.debug.find("argument is /u for update\n"), std::string::npos);
    EXPECT_NE(run.debug.find("SUCCESS - Corvane.exe is terminated\n"), std::string::npos);
    EXPECT_NE(run.debug.find("SUCCESS - Installation file is executed\n"), std::string::npos);
    EXPECT_NE(run.debug.find("SUCCESS - Installation file is deleted\n"), std::string::npos);
}

// An installer that ends with 3 still leads to deletion and reboot, but the ewfmgr call is left
// out. The program itself ends with 0 all the same. The run also covers "/update", the long form
// of "/u".
TEST_F(UpdateRoad, FailedInstallerIsReportedAndNotCommitted) {
    setExitCode("installer", 3);
    ManagerListener manager;
    RefitorRun run = runRefitor({"/update", installer, "127.0.0.1"});

    EXPECT_EQ(ManagerListener::joined(manager.arrivals()),
              "Installation Start...Installation Failed...Deleting Installation Files...Rebooting System...");
    EXPECT_EQ(run.console, kill() + "[STATUS]\tManager IP Addr: 127.0.0.1\n" + installerRun(3) +
                               "[ERROR]\tInstallation file is failed. EWF overlay is not committed\n"
                               "Installation is failed....Rebooting the system. Please Wait... \n");
    EXPECT_EQ(calls(), "taskkill /f /t /im Corvane.exe\ninstaller /S\nshutdown /r /f\n");
    EXPECT_FALSE(fs::exists(installer));
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(UpdateRoad, InstallerThatCannotStartIsDeletedAndThePcReboots) {
    // Without an execute bit the start itself fails, which is a different road from an installer
    // that starts and returns an error.
    fs::permissions(installer, fs::perms(0644));
    ManagerListener manager;
    RefitorRun run = runRefitor({"/u", installer, "127.0.0.1"});

    // The manager gets no text at all, not even the one for the start, although the console has
    // already printed its address.
    EXPECT_EQ(ManagerListener::joined(manager.arrivals()), "");
    EXPECT_EQ(run.console, kill() + "[STATUS]\tManager IP Addr: 127.0.0.1\n[STATUS]\t" + installer + " /S\n[ERROR]\t" +
                               installer + " returned 0.. return..\n" +
                               "Installation is failed....Rebooting the system. Please Wait... \n");
    EXPECT_EQ(calls(), "taskkill /f /t /im Corvane.exe\nshutdown /r /f\n");
    EXPECT_FALSE(fs::exists(installer));
}

// Taskkill is the first step, and when it cannot start nothing after it happens: no connection, no
// installer run, no deletion and no reboot. The exit code is 0 even so.
TEST_F(UpdateRoad, TaskkillThatCannotStartEndsTheRoad) {
    fs::remove(toolsDir() + "/taskkill");
    ManagerListener manager;
    RefitorRun run = runRefitor({"/u", installer, "127.0.0.1"});
    manager.arrivals(std::chrono::milliseconds(0));
    EXPECT_FALSE(manager.accepted());
    EXPECT_EQ(run.console, "[STATUS]\ttaskkill.exe /f /t /im Corvane.exe\n[ERROR]\ttaskkill.exe returned 0.. return..\n");
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(fs::exists(installer));
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(UpdateRoad, ManagerAddressThatIsNoHostAddress) {
    // Neither reaches a shell nor a connect: the update goes on without status texts.
    for (std::string address : {"0", "0.0.0.0", "manager.local", "127.0.0.1\" & shutdown -r now & \""}) {
        SCOPED_TRACE(address);
        // The log of calls grows from run to run, so it is removed before each address. The
        // installer is written again because the run before has deleted it.
        fs::remove(toolsDir() + "/calls");
        writeStub("installer", updateDir() + "/VitrelPlayer_setup.exe", "installer");
        ManagerListener manager;
        RefitorRun run = runRefitor({"/u", installer, address});
        manager.arrivals(std::chrono::milliseconds(0));
        EXPECT_FALSE(manager.accepted());
        EXPECT_EQ(run.console, kill() + "[ERROR]\tmanager ip is not identified\n"
                                        "[ERROR]\tRefitor : connect() failed : error\n" +
                                   installerRun(0) +
                                   "[STATUS]\tewfmgr.exe C: -commit\n[STATUS]\tewfmgr.exe returned 1 done!!(0)\n"
                                   "Installation Completed....Rebooting the system. Please Wait... \n");
        // The last address carries a quote, an ampersand and a shutdown command. The list holds
        // just the four usual calls, so no "shutdown -r now" was run from it.
        EXPECT_EQ(calls(), "taskkill /f /t /im Corvane.exe\ninstaller /S\newfmgr C: -commit\nshutdown /r /f\n");
    }
}

TEST_F(UpdateRoad, ManagerThatDoesNotListenNeverStallsTheUpdate) {
    {
        // Nobody on the port: refused at once.
        RefitorRun run = runRefitor({"/u", installer, "127.0.0.1"});
        EXPECT_NE(run.console.find("[STATUS]\tManager IP Addr: 127.0.0.1\n[ERROR]\tRefitor : connect() failed : error\n"),
                  std::string::npos);
        EXPECT_EQ(calls(), "taskkill /f /t /im Corvane.exe\ninstaller /S\newfmgr C: -commit\nshutdown /r /f\n");
    }
    {
        // A listener that never answers the connect: given up after the connect time-out.
        fs::remove(toolsDir() + "/calls");
        writeStub("installer", updateDir() + "/VitrelPlayer_setup.exe", "installer");
        // This listener stays in place for the second run, so the connect is neither refused nor
        // answered and has to end by the program's own time-out.
        ManagerListener silent(true);
        RefitorRun run = runRefitor({"/u", installer, "127.0.0.1"}, std::chrono::seconds(40));
        EXPECT_NE(run.console.find("[ERROR]\tRefitor : connect() failed : error\n"), std::string::npos);
        EXPECT_EQ(calls(), "taskkill /f /t /im Corvane.exe\ninstaller /S\newfmgr C: -commit\nshutdown /r /f\n");
        // Left to the system, an unanswered TCP connect on Linux can take about two minutes, so a
        // run below 30 s shows that the program gives up by itself.
        EXPECT_LT(run.elapsed, std::chrono::seconds(30));
    }
}

// Each argument here has to be turned down before the first step. The refused ones include a real
// file with an upper-case extension, a folder, and a link that lies inside the Update folder but
// leads out of it.
TEST_F(UpdateRoad, InstallerArgumentsThatAreRefused) {
    const std::string outside = root + "/outside.exe";
    writeStub("installer", outside, "outside");
    fs::create_directories(updateDir() + "/folder.exe");
    fs::create_symlink(outside, updateDir() + "/link.exe");
    writeStub("installer", updateDir() + "/SETUP.EXE", "upper");

    const std::string needsPath = "Error: /u option needs the path of Player's installation file \n";
    for (const std::string& argument :
         {std::string(""), updateDir() + "/SETUP.EXE", outside, updateDir() + "/../outside.exe",
          updateDir() + "/folder.exe", updateDir() + "/link.exe", updateDir() + "/missing.exe"}) {
        SCOPED_TRACE(argument);
        RefitorRun run = runRefitor({"/u", argument, "127.0.0.1"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.console, needsPath);
        // An empty log means that taskkill was not started either, so a wrong argument leaves the
        // running player alone. It also means that the log needs no clearing between arguments.
        EXPECT_EQ(calls(), "");
    }
    // Refusal must not delete: an accepted installer is removed after its run, but these files
    // have to survive.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(updateDir() + "/SETUP.EXE"));
}

// A quote and a space in the name must reach the installer start unbroken, and ".exe" need not be
// the end of the name. Both stubs are logged as "installer", so the same list of calls fits either
// argument.
TEST_F(UpdateRoad, InstallerNamesThatAreAccepted) {
    const std::string quoted = updateDir() + "/Vitrel\"Player setup.exe";
    const std::string backup = updateDir() + "/a.exe.bak";
    writeStub("installer", quoted, "installer");
    writeStub("installer", backup, "installer");
    fs::remove(installer);
    // Windows separators are separators too.
    std::string windowsForm = root + "\\data\\Update\\a.exe.bak";
    for (const std::string& argument : {quoted, windowsForm}) {
        SCOPED_TRACE(argument);
        fs::remove(toolsDir() + "/calls");
        RefitorRun run = runRefitor({"/u", argument, "127.0.0.1"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(calls(), "taskkill /f /t /im Corvane.exe\ninstaller /S\newfmgr C: -commit\nshutdown /r /f\n");
    }
    // Both files are gone, so the deletion also copes with the quote and finds the real file
    // behind the backslash form.
    EXPECT_FALSE(fs::exists(quoted));
    EXPECT_FALSE(fs::exists(backup));
}

// Without an installed player the program starts the installer without "/S" and stops there: no
// taskkill, no status texts, no commit and no reboot. It ends with 1, although the installer was
// started.
TEST_F(UpdateRoad, NoPlayerInstalledRunsTheInstallerWithItsOwnInterface) {
    // An empty Install_Dir and a missing one have to count as the same thing.
    for (std::optional<std::string> installDir : {std::optional<std::string>(""), std::optional<std::string>()}) {
        SCOPED_TRACE(installDir ? "empty Install_Dir" : "no Install_Dir");
        fs::remove(toolsDir() + "/calls");
        writeConfig(installDir);
        ManagerListener manager;
        RefitorRun run = runRefitor({"/u", installer, "127.0.0.1"});
        manager.arrivals(std::chrono::milliseconds(0));
        EXPECT_FALSE(manager.accepted());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.console, "Install... (There is no existing Vitrel Player) \n[STATUS]\t" + installer + " \n");
        EXPECT_EQ(calls(), "installer\n");
        // The installer is kept on this road, which is why the second pass can use it without
        // writing it again.
        EXPECT_TRUE(fs::exists(installer));
    }
}

}  // namespace
}  // namespace refitor_test
