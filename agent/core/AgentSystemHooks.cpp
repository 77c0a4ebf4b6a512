#include "AgentSystemHooks.h"

#include "AgentGlobals.h"
#include "AgentLog.h"
#include "CSQLiteDB.h"
#include "ViewMessages.h"

#include "actions/FileName.h"
#include "actions/PowerActions.h"
#include "system/CSystemInfo.h"
#include "system/CSystemSetting.h"

#include <platform/MessageLoop.h>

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

// The system objects exist before the application runs.
const bool g_systemObjectsMade = (createSystemObjects(), true);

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

int readAllfromSQLite() { return g_pSystemInfo->readAllfromSQLite(); }

std::uint8_t getUIChangeMask() {
    notAvailable("Settings comparison");
    return 0;
}

void cacheLiveEwfMode() { notAvailable("Write-filter setting"); }
void startThreadApplyEWFSetting() { notAvailable("Write-filter setting"); }
void startThreadApplyIpSetting() { notAvailable("IP setting"); }
void startThreadApplyOtherSetting() { notAvailable("Rotation and manager setting"); }
int resetSelectedNICCache() {
    // The next comparison finds the card changed and applies the IP settings again.
    g_pSystemInfo->updateUIInfoCache([](stUIInfo& cache, const stUIInfo&) { cache.strSelectedNIC.clear(); });
    return 1;
}

void startThreadGetInfoFromWMI() { notAvailable("System inventory"); }
void startThreadGetCPUUsage() { notAvailable("CPU load"); }

void parseMTMessage(const std::string& line) {
    g_pSystemInfo->parseMTMessage(line);
    platform::MessageLoop::postMessage(g_hViewWnd, platform::Message::of(WM_CHANGE_TIME));
}

void changeClockFromRequest() {
    stClockRequest r = g_pSystemInfo->clockRequest();
    const stSystemTime& t = r.utc;
    agentLog(AgentTag::Perivox, "[CHECK]\tTMZ: %d, SYSTEMTIME: %04d/%02d/%02d %02d:%02d:%02d", r.nTimeZone, t.wYear,
             t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    if (g_pSystemSetting->changeSystemTime(t)) {
        agentLog(AgentTag::Perivox, "WM_DISPLAYCHANGE)");
        sendRqAnySched();
    } else {
        agentLog(AgentTag::Perivox, "[ERROR]\tchangeSystemTime is failed");
    }
    if (g_pSystemSetting->changeTimezone(r.nTimeZone)) {
        CSQLiteDB db;
        db.UpdateTimezoneToSQLite(r.nTimeZone);
        agentLog(AgentTag::Perivox, "[CHECK]\tchangeTimezone is succeeded: timezone is %d", r.nTimeZone);
    } else {
        agentLog(AgentTag::Perivox, "[ERROR]\tchangeTimezone is failed");
    }
    killPlayer();
}


void onTimeChange() {
    int index = g_pSystemInfo->getTimeZoneIndex();
    g_pSystemInfo->updateUIInfo([&](stUIInfo& live) { live.nTimezoneIdx = index; });
    if (index != g_pSystemInfo->uiInfoCache().nTimezoneIdx) {
        CSQLiteDB db;
        db.UpdateTimezoneToSQLite(index);
    }
}

std::string agentDeviceUUID() {
    std::string uuid = g_pSystemInfo->getDeviceUUID();
    if (uuid.empty()) {
        g_pSystemInfo->getUUIDInfoFromWMI();
        uuid = g_pSystemInfo->getDeviceUUID();
    }
    return uuid;
}

std::string agentBIOSSerial() {
    std::string serial;
    g_pSystemInfo->getBIOSSerialFromWMI(serial);
    return serial;
}

int askModelType() { return g_pSystemInfo->askModelType(); }

int refineCaptureImage() {
    // The UUID names a file: only hex digits and "-" may do that.
    if (!isUuidFileName(agentDeviceUUID())) {
        agentLog(AgentTag::Perivox, "[ERROR]\trefineCaptureImage: the UUID is not a file name");
        return 0;
    }
    return g_pSystemInfo->refineCaptureImage() ? 1 : 0;
}

std::string currentIPAddress() { return g_pSystemInfo->getCurrentIP(); }

void changeEWFSettingForUpdate(int mode) { g_pSystemSetting->changeEWFSetting(mode); }
