#pragma once
// The update road ("/u <installer> <manager IP>"): ends the management UI, runs the installer
// silently, reports to the manager, deletes the installer, commits the write filter and reboots.
// With no player installed yet the installer runs with its own interface and nothing else happens.

#include "CRegistryInfo.h"
#include "ManagerConnection.h"

#include <chrono>
#include <string>

namespace refitor {

class UpdateRoad {
public:
    static constexpr std::chrono::milliseconds kStartToCompletedPause{3000};

    UpdateRoad(std::string installerArgument, std::string managerIP);
    // The exit code of the program.
    int run();

private:
    int freshInstall(const std::string& installer);
    void reportAndReboot(const std::string& installer, bool installed);

    std::string m_installerArgument;
    std::string m_managerIP;
    CRegistryInfo m_registry;
    ManagerConnection m_manager;
};

}  // namespace refitor
