// The update requests of the UI and of the start-up (updater, BIOS flash, OS image), carried out
// by CUpdateActions with the machine's folders.

#include "AgentLog.h"
#include "AgentSystemHooks.h"

#include "actions/CUpdateActions.h"
#include "actions/PowerActions.h"
#include "ec/EcControl.h"

#include <platform/Config.h>

#include <mutex>

namespace {

// Guards g_updateFolder, which setUpdateFolder may change while another thread builds its actions.
std::mutex g_updateMutex;
std::string g_updateFolder;   // m_strUpdateDir: "<Data_Dir>/Update/"

// Builds a new object for each request, so a folder given to setUpdateFolder counts from the next
// request on, while one already under way keeps the paths it was built with.
CUpdateActions makeActions() {
    const platform::Config& config = platform::Config::instance();
    CUpdateActions::Paths paths;
    {
        std::lock_guard<std::mutex> lock(g_updateMutex);
        // With no folder set, a data folder of "/data" gives "/data/Update/".
        paths.updateDir = g_updateFolder.empty() ? config.dataDir() + "/Update/" : g_updateFolder;
    }
    paths.workDir = config.workDir();
    paths.tempDir = config.tempDir();
    paths.toolsDir = config.toolsDir();
    paths.imageDir = config.imageDir();
    CUpdateActions::Hooks hooks;
    // The EcControl is created only when the hook is called. The lambdas capture nothing, so they
    // stay valid after makeActions has returned.
    hooks.setImageBoot = [] {
        ec::EcControl ecControl = ec::EcControl::forAgent([] { return askModelType(); },
                                                          ec::EcOutput{[](std::string_view) {},
                                                                       [](std::string_view text) {
                                                                           // Copied because a string_view need not end in a
                                                                           // null character, which "%s" relies on.
                                                                           std::string line(text);
                                                                           agentLog(AgentTag::Perivox, "%s", line.c_str());
                                                                       }});
        return ecControl.setImageBoot();
    };
    hooks.changeEWFSetting = [](int mode) { changeEWFSettingForUpdate(mode); };
    return CUpdateActions(paths, hooks);
}

}  // namespace

void setUpdateFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_updateMutex);
    g_updateFolder = folder;
}

// Returns the folder as it was set, empty if none was; the default under the data folder is
// applied only in makeActions.
std::string updateFolder() {
    std::lock_guard<std::mutex> lock(g_updateMutex);
    return g_updateFolder;
}

int startUpdater(const std::string& file, const std::string& managerIP, int option) {
    return makeActions().startUpdater(file, managerIP, option);
}

int updateBIOS(const std::string& file) { return makeActions().updateBIOS(file); }

int setOSImage(const std::string& file) { return makeActions().setOSImage(file); }
