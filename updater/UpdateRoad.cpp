/*
 * Checks the installer argument in two steps, then lets the registry decide between a fresh
 * install and an update. An update opens the manager connection before the installer runs, so that
 * reportAndReboot can send its statuses over it. Once the installer has been tried, the road ends
 * in a reboot request and exit code 0, whether or not the installation worked.
 */
#include "UpdateRoad.h"

#include "Console.h"
#include "EwfManager.h"
#include "ForceDeleteFile.h"
#include "InstallerCheck.h"
#include "ProcessRunner.h"
#include "SystemPower.h"

#include "platform/Config.h"
#include "platform/DebugOutput.h"

#include <thread>

namespace refitor {

UpdateRoad::UpdateRoad(std::string installerArgument, std::string managerIP)
    : m_installerArgument(std::move(installerArgument)), m_managerIP(std::move(managerIP)) {}

int UpdateRoad::run() {
    Console::debug("argument is /u for update\n");
    // A cheap first filter: the match is case-sensitive and may sit anywhere, so "setup.EXE" is
    // refused while "a.exe.bak" goes on to InstallerCheck.
    if (m_installerArgument.empty() || m_installerArgument.find(".exe") == std::string::npos) {
        Console::print("Error: %s option needs the path of Player's installation file \n", "/u");
        Console::debug("Error: /u option needs the path of Player's installation file \n");
        return 1;
    }

    // Must come before both getters: the data folder feeds the installer check, and the install
    // folder picks the road.
    m_registry.ReadRegistry();
    // Data_Dir as configured, else the data folder every installation uses.
    std::string dataDir = m_registry.GetDataDir().empty() ? platform::Config::instance().dataDir() : m_registry.GetDataDir();
    std::string reason;
    std::optional<std::string> installer = InstallerCheck::resolve(m_installerArgument, dataDir, reason);
    if (!installer) {
        Console::print("Error: %s option needs the path of Player's installation file \n", "/u");
        Console::debug(platform::formatText(0, "Error: /u installation file refused (%s)\n", reason.c_str()));
        return 1;
    }

    // An empty install folder counts as no player; this road ends with exit code 1 even when the
    // installer ran.
    if (m_registry.GetInstallDir().empty()) return freshInstall(*installer);

    // Only a taskkill that could not start stops the update; its own exit code is not looked at.
    if (!ProcessRunner::RunAndWait("taskkill.exe", "/f /t /im Corvane.exe").started) return 0;
    Console::debug("SUCCESS - Corvane.exe is terminated\n");

    m_manager.setManagerIP(m_managerIP);
    m_manager.connectToManager();

    // Started and succeeded differ: an installer that ran but failed is still reported to the
    // manager, while one that never started skips the statuses and the commit.
    RunResult installation = ProcessRunner::RunAndWait(*installer, "/S", ProcessRunner::kInstallerDeadline);
    if (installation.started) {
        Console::debug("SUCCESS - Installation file is executed\n");
        reportAndReboot(*installer, installation.succeeded());
    } else {
        ForceDeleteFile(*installer);
        if (!SystemPower::shutdownSystem()) Console::print("[ERROR]\tRebooting player is failed. Please Retry...\n");
        Console::print("Installation is failed....Rebooting the system. Please Wait... \n");
    }
    return 0;
}

int UpdateRoad::freshInstall(const std::string& installer) {
    Console::print("Install... (There is no existing Vitrel Player) \n");
    Console::debug("Install... (There is no existing Vitrel Player) \n");
    ProcessRunner::createProcessAndWait(installer, "");
    return 1;
}

void UpdateRoad::reportAndReboot(const std::string& installer, bool installed) {
    // The texts follow the installer's end: the manager sees start and end 3 s apart.
    m_manager.sendStatus("Installation Start...");
    std::this_thread::sleep_for(kStartToCompletedPause);
    m_manager.sendStatus(installed ? "Installation Completed..." : "Installation Failed...");

    // Deletion comes before the commit, so the overlay is committed with the installer already
    // removed.
    bool deleted = ForceDeleteFile(installer) != 0;
    m_manager.sendStatus("Deleting Installation Files...");
    Console::debug(deleted ? "SUCCESS - Installation file is deleted\n" : "ERROR - Installation file is not deleted\n");

    // A failed installation leaves a half-written player in the overlay: never keep it.
    if (installed) {
        if (!EwfManager::runEwfMgr(EWF_COMMIT)) Console::print("[ERROR]\tEWF commit is failed. Please Retry...\n");
        m_manager.sendStatus("Changing EWF Setting to commit overlay...");
    } else {
        Console::print("[ERROR]\tInstallation file is failed. EWF overlay is not committed\n");
    }

    // The reboot is requested after the commit, because changes still held only in the overlay
    // would not outlast it.
    if (!SystemPower::shutdownSystem()) Console::print("[ERROR]\tRebooting player is failed. Please Retry...\n");
    m_manager.sendStatus("Rebooting System...");
    if (installed)
        Console::print("Installation Completed....Rebooting the system. Please Wait... \n");
    else
        Console::print("Installation is failed....Rebooting the system. Please Wait... \n");
}

}  // namespace refitor
