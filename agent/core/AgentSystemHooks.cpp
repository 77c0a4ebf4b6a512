#include "AgentSystemHooks.h"

#include "AgentGlobals.h"
#include "AgentLog.h"
#include "CSQLiteDB.h"
#include "ViewMessages.h"

#include <platform/Config.h>
#include <platform/MessageLoop.h>

#include <glib.h>

#include <mutex>
#include <set>

namespace {

// One log line per missing piece, not one per timer tick.
void notAvailable(const char* what) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(mutex);
    if (said.insert(what).second) agentLog(AgentTag::Perivox, "[CHECK]\t%s is not available on this system yet", what);
}

std::string firstLineOf(const std::string& path) {
    gchar* text = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return {};
    std::string line(text);
    g_free(text);
    line = line.substr(0, line.find('\n'));
    return line;
}

std::mutex g_liveMutex;
stUIInfo g_liveUIInfo;   // the live player_ui row

}  // namespace

void InitialSettingQJ() {
    g_bIpSettingActive = 0;
    g_bFirstInfoPass = 1;
    g_ucThreadBusy = 0;
    upgradeDBSchema();
    notAvailable("Network card, inventory and write-filter sync");
    // The first settings pass.
    platform::MessageLoop::sendMessage(g_hViewWnd, platform::Message::of(WM_PLAYERDB_UPLOAD));
}

int readAllfromSQLite() {
    CSQLiteDB db;
    if (!db.getUIDBfromSQLite()) {
        agentLog(AgentTag::Perivox, "[ERROR]\treadAllfromSQLite operation failed");
        return 0;
    }
    std::string selected = db.getSelectedNIC();
    std::lock_guard<std::mutex> lock(g_liveMutex);
    g_liveUIInfo = db.m_stUIInfo;
    g_liveUIInfo.strSelectedNIC = selected;
    return 1;
}

std::uint8_t getUIChangeMask() {
    notAvailable("Settings comparison");
    return 0;
}

void cacheLiveEwfMode() { notAvailable("Write-filter setting"); }
void startThreadApplyEWFSetting() { notAvailable("Write-filter setting"); }
void startThreadApplyIpSetting() { notAvailable("IP setting"); }
void startThreadApplyOtherSetting() { notAvailable("Rotation and manager setting"); }
void resetSelectedNICCache() { notAvailable("Network card selection"); }

void startThreadGetInfoFromWMI() { notAvailable("System inventory"); }
void startThreadGetCPUUsage() { notAvailable("CPU load"); }

void parseMTMessage(const std::string&) { notAvailable("Clock and time-zone request"); }
void changeClockFromRequest() { notAvailable("Clock and time-zone change"); }


void onTimeChange() { notAvailable("Time-zone follow-up"); }

std::string agentDeviceUUID() {
    // Until the inventory reads it, the stored UUID, else the firmware's.
    CSQLiteDB db;
    std::string uuid = db.getUUIDfromSQLite();
    if (!uuid.empty() && uuid != "NONE") return uuid;
    uuid = firstLineOf(platform::Config::instance().sysPath("/sys/class/dmi/id/product_uuid"));
    return uuid.empty() ? "NONE" : uuid;
}

std::string agentBIOSSerial() {
    return firstLineOf(platform::Config::instance().sysPath("/sys/class/dmi/id/product_serial"));
}

int askModelType() { return 0; }

int refineCaptureImage() {
    notAvailable("Capture re-encoding");
    return 0;
}
std::string currentIPAddress() { return "NONE"; }

void changeEWFSettingForUpdate(int) { notAvailable("Write-filter setting"); }

void changeRTCsetting(const std::string&, int) { notAvailable("RTC wake-up"); }

