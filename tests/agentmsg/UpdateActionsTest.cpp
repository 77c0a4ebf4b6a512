// Update and power actions against recording stand-ins in a temporary tools folder.

#include "AgentTestSupport.h"
#include "RecordingTool.h"

#include "actions/CUpdateActions.h"
#include "actions/FileName.h"
#include "actions/PowerActions.h"
#include "actions/UpdateFiles.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <fstream>
#include <unistd.h>

namespace {

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the default main loop (where detached children are reaped) until the condition holds.
template <typename F>
bool loopUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it gets at least one look however small the
    // limit is.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE makes each iteration non-blocking: this drains what is ready now and returns. A
        // blocking iteration could sleep past the deadline when no source becomes ready.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class UpdateActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tempDir = install.root + "/Temp";
        imageDir = install.root + "/image";
        // This path ends in a slash and the other two do not, so tests append a file name straight
        // to updateDir but put "/" after imageDir.
        updateDir = install.dataDir + "/Update/";
        g_mkdir_with_parents(updateDir.c_str(), 0700);
        g_mkdir_with_parents(imageDir.c_str(), 0700);
        // Append mode keeps the lines already in the file. The stream is a temporary, closed at
        // the end of this statement, so the settings are on disk before activate() runs.
        std::ofstream(install.configPath, std::ios::app)
            << "Image_Dir=" << imageDir << "\nTemp_Dir=" << tempDir << "\n";
        install.activate();
        writeRecordingTool(install.workDir + "/Refitor");
        writeRecordingTool(install.toolsDir + "/shutdown");
        writeRecordingTool(install.toolsDir + "/taskkill");
    }
    // The folders go in by position (update, work, temp, tools, image) and are all strings, so a
    // swapped pair would still compile. The object returned is usually a temporary that is gone at
    // the end of the statement, before the test waits for the started tool.
    CUpdateActions actions(CUpdateActions::Hooks hooks = {}) {
        return CUpdateActions({updateDir, install.workDir, tempDir, install.toolsDir, imageDir}, std::move(hooks));
    }
    std::string copiedUpdater() const { return tempDir + "/Refitor"; }

    AgentTestInstall install;
    std::string tempDir, imageDir, updateDir;
};

}  // namespace

// A space inside a name is fine, while empty and dot names, both kinds of slash, both quotes and a
// newline are refused.
TEST(FileNames, OnlyPlainBaseNamesAndHexUuidsPass) {
    struct Case { std::string name; bool plain; };
    for (const Case& c : std::vector<Case>{{"VitrelPlayer_2.1.exe", true}, {"a b.exe", true}, {"", false},
                                           {".", false}, {"..", false}, {"../VitrelPlayer.exe", false},
                                           {"sub/VitrelPlayer.exe", false}, {"sub\\VitrelPlayer.exe", false},
                                           {"Vitrel\"Player.exe", false}, {"Vitrel'Player.exe", false},
                                           {"a\nb", false}})
        EXPECT_EQ(c.plain, isPlainFileName(c.name)) << c.name;
    EXPECT_TRUE(isUuidFileName("4C4C4544-0042-3510-8052-B4C04F565931"));
    // "NONE" and "FAIL-1234" consist of ordinary letters, digits and a dash, so it is the hex
    // digit rule that has to turn them down.
    for (const char* bad : {"", "../x", "4C4C/4544", "NONE", "FAIL-1234", "abc.jpg"}) EXPECT_FALSE(isUuidFileName(bad)) << bad;
}

TEST_F(UpdateActionsTest, InstallerStartsTheUpdaterCopyWithItsArguments) {
    // The odd case of the name is deliberate: the installer has to be accepted although its prefix
    // is not written "VitrelPlayer" as in the other tests.
    writeFile(updateDir + "vitrelPLAYER_2.1.exe", "installer");
    ASSERT_EQ(1, actions().startUpdater("vitrelPLAYER_2.1.exe", "192.168.0.10", CUpdateActions::UPDATE_INSTALL));
    ASSERT_TRUE(loopUntil([&] { return !recordedRuns(copiedUpdater()).empty(); }));
    EXPECT_EQ((std::vector<std::string>{"/u|" + updateDir + "vitrelPLAYER_2.1.exe|192.168.0.10"}),
              recordedRuns(copiedUpdater()));
    EXPECT_TRUE(recordedRuns(install.workDir + "/Refitor").empty()) << "the original is never started";

    // These two modes need no installer, so an empty name is accepted here, while UPDATE_INSTALL
    // refuses one.
    ASSERT_EQ(1, actions().startUpdater("", "", CUpdateActions::UPDATE_RESEAL));
    ASSERT_EQ(1, actions().startUpdater("", "", CUpdateActions::UPDATE_ENABLE_EWF));
    ASSERT_TRUE(loopUntil([&] { return recordedRuns(copiedUpdater()).size() == 3; }));
    auto runs = recordedRuns(copiedUpdater());
    // The two updaters run independently and may log in either order. The install run was awaited
    // before they started, so it stays first, and sorting the rest puts "/enable" before
    // "/fbreseal".
    std::sort(runs.begin() + 1, runs.end());
    EXPECT_EQ("/enable", runs[1]);
    EXPECT_EQ("/fbreseal", runs[2]);
}

// Each file made here is wrong in one way only: no content, a place outside the update folder, or
// another prefix. A refusal therefore points at one particular check.
TEST_F(UpdateActionsTest, BadInstallerNamesStartNothing) {
    writeFile(updateDir + "VitrelPlayer_empty.exe", "");
    writeFile(install.root + "/VitrelPlayer_outside.exe", "x");
    writeFile(updateDir + "Other_2.1.exe", "x");
    // The link has a good name and its target exists with content, so only the fact that it is a
    // link can refuse it.
    ASSERT_EQ(0, ::symlink((install.root + "/VitrelPlayer_outside.exe").c_str(), (updateDir + "VitrelPlayer_link.exe").c_str()));
    for (const char* name : {"", "../VitrelPlayer_outside.exe", "VitrelPlayer_missing.exe", "VitrelPlayer_empty.exe",
                             "Other_2.1.exe", "VitrelPlayer_link.exe", "\"VitrelPlayer.exe", "x/VitrelPlayer.exe"})
        EXPECT_EQ(0, actions().startUpdater(name, "192.168.0.10", CUpdateActions::UPDATE_INSTALL)) << name;
    EXPECT_FALSE(g_file_test(copiedUpdater().c_str(), G_FILE_TEST_EXISTS)) << "refused before anything changed";
}

TEST_F(UpdateActionsTest, MissingUpdaterIsAFailure) {
    ::unlink((install.workDir + "/Refitor").c_str());
    // The installer is valid, which leaves the removed updater as the only cause of the failure.
    writeFile(updateDir + "VitrelPlayer.exe", "installer");
    EXPECT_EQ(0, actions().startUpdater("VitrelPlayer.exe", "192.168.0.10", CUpdateActions::UPDATE_INSTALL));
}

TEST_F(UpdateActionsTest, PowerRequestJudgesTheToolsExitCode) {
    EXPECT_EQ(1, shutdownSystem(EWX_POWEROFF));
    EXPECT_EQ(1, shutdownSystem(EWX_REBOOT));
    // The log is read without waiting, so shutdownSystem has to return only after the tool has
    // ended; it needs that for the exit code as well.
    EXPECT_EQ((std::vector<std::string>{"/s|/f", "/r|/f"}), recordedRuns(install.toolsDir + "/shutdown"));
    writeRecordingTool(install.toolsDir + "/shutdown", 1);
    EXPECT_EQ(0, shutdownSystem(EWX_POWEROFF));
    ::unlink((install.toolsDir + "/shutdown").c_str());
    EXPECT_EQ(0, shutdownSystem(EWX_REBOOT));
}

TEST_F(UpdateActionsTest, KillPlayerEndsLumoraByImageName) {
    EXPECT_EQ(1, killPlayer());
    // Unlike the shutdown test, this one waits in the loop, since killPlayer may return before
    // taskkill has logged its run.
    ASSERT_TRUE(loopUntil([&] { return !recordedRuns(install.toolsDir + "/taskkill").empty(); }));
    EXPECT_EQ((std::vector<std::string>{"/f|/im|Lumora.exe"}), recordedRuns(install.toolsDir + "/taskkill"));
    ::unlink((install.toolsDir + "/taskkill").c_str());
    EXPECT_EQ(0, killPlayer());
}

TEST_F(UpdateActionsTest, OsImageNameChecksThenImageBootAndReboot) {
    // The upper-case ending must pass, so the extension check ignores case; "Image.wim.bak" has
    // content too and fails by its ending alone.
    writeFile(imageDir + "/Image.WIM", "image");
    writeFile(imageDir + "/Image.wim.bak", "image");
    writeFile(imageDir + "/Empty.wim", "");
    int imageBoot = 0;
    std::vector<int> ewfModes;
    std::vector<unsigned> power;
    // Each actions(hooks) call copies the hooks, but the lambdas capture by reference, so the
    // counter and both lists are shared by all the objects built below.
    CUpdateActions::Hooks hooks;
    // Succeeds on the first call only. Had a bad name reached this hook, the good call below would
    // already get 0.
    hooks.setImageBoot = [&] { return ++imageBoot == 1 ? 1 : 0; };
    hooks.changeEWFSetting = [&](int mode) { ewfModes.push_back(mode); };
    hooks.shutdownSystem = [&](unsigned flags) {
        power.push_back(flags);
        return 1;
    };
    // The last name leads back to the valid image, so it is refused for containing a path and not
    // for a missing file.
    for (const char* bad : {"", "Image.wim.bak", "Empty.wim", "Missing.wim", "../image/Image.WIM"})
        EXPECT_EQ(0, actions(hooks).setOSImage(bad)) << bad;
    EXPECT_EQ(0, imageBoot) << "every check comes before the embedded controller";
    EXPECT_EQ(1, actions(hooks).setOSImage("Image.WIM"));
    // Mode 0 turns the write filter off, and the reboot is requested as well once the boot flag is
    // set.
    EXPECT_EQ(std::vector<int>{0}, ewfModes);
    EXPECT_EQ(std::vector<unsigned>{EWX_REBOOT}, power);
    // The hook is now called a second time, ++imageBoot gives 2, it returns 0, and that becomes
    // the result of setOSImage.
    EXPECT_EQ(0, actions(hooks).setOSImage("Image.WIM")) << "the flag was set already";
}

TEST_F(UpdateActionsTest, BiosFlashNeedsTheWholeToolSet) {
    std::string set = install.toolsDir + "/WinFlash/";
    g_mkdir_with_parents(set.c_str(), 0700);
    // kFlashToolSet ends with a null pointer. PHLASH.INI is left out to make the set incomplete,
    // and SWinFlash is written separately because it has to be runnable.
    for (const char* const* file = CUpdateActions::kFlashToolSet; *file; ++file)
        if (std::string(*file) != "PHLASH.INI" && std::string(*file) != "SWinFlash") writeFile(set + *file, "x");
    writeRecordingTool(set + "SWinFlash");
    writeFile(updateDir + "bios.wph", "bios");
    writeFile(updateDir + "BIOS.bak", "old");
    EXPECT_EQ(0, actions().updateBIOS("bios.wph"));
    // The old backup survives, so the tool set is checked before anything is deleted.
    EXPECT_TRUE(g_file_test((updateDir + "BIOS.bak").c_str(), G_FILE_TEST_EXISTS)) << "nothing touched";

    // Completes the set, so the refusals that follow come from the file names.
    writeFile(set + "PHLASH.INI", "x");
    for (const char* bad : {"", "bios.rom", "../Update/bios.wph", "missing.wph"}) EXPECT_EQ(0, actions().updateBIOS(bad)) << bad;
    std::vector<std::string> killed;
    CUpdateActions::Hooks hooks;
    hooks.killImage = [&](const std::string& image) {
        killed.push_back(image);
        return 1;
    };
    EXPECT_EQ(1, actions(hooks).updateBIOS("bios.wph"));
    // The kill hook may fire after updateBIOS has returned. The SWinFlash log is read without
    // another wait, so the flash run has to be logged by the time the hook is called.
    ASSERT_TRUE(loopUntil([&] { return !killed.empty(); }, std::chrono::seconds(8)));
    EXPECT_EQ(std::vector<std::string>{"Corvane.exe"}, killed);
    EXPECT_EQ((std::vector<std::string>{"/BU=" + updateDir + "BIOS.bak|/CS|/MFG|/MODE=0|/P|/S|/V|" + updateDir + "bios.wph"}),
              recordedRuns(set + "SWinFlash"));
    EXPECT_FALSE(g_file_test((updateDir + "BIOS.bak").c_str(), G_FILE_TEST_EXISTS)) << "the old backup goes first";
}

TEST_F(UpdateActionsTest, UpdateFileCleanUp) {
    writeFile(updateDir + "a.WPH", "1");
    writeFile(updateDir + "B.wph", "22");
    writeFile(updateDir + "keep.exe", "3");
    // Two files match, "a.WPH" and "B.wph", since case is ignored. The results 1, 1, 0 mean one
    // deletion per call, so a caller repeats until it gets 0.
    EXPECT_EQ(1, deleteUpdateFiles(updateDir, ".WPH"));
    EXPECT_EQ(1, deleteUpdateFiles(updateDir, ".WPH"));
    EXPECT_EQ(0, deleteUpdateFiles(updateDir, ".WPH"));
    EXPECT_TRUE(g_file_test((updateDir + "keep.exe").c_str(), G_FILE_TEST_EXISTS));
    // A file that is already absent counts as deleted.
    EXPECT_EQ(1, deleteSpecificFile(updateDir + "missing.bak"));
    EXPECT_EQ(-1, getFileSize(updateDir + "missing.bak"));
    // The name may hold a wildcard: "keep.*" finds keep.exe, whose single character gives size 1.
    EXPECT_EQ(1, getFileSize(updateDir + "keep.*"));
    EXPECT_EQ(1, deleteSpecificFile(updateDir + "keep.exe"));
    EXPECT_FALSE(g_file_test((updateDir + "keep.exe").c_str(), G_FILE_TEST_EXISTS));
}
