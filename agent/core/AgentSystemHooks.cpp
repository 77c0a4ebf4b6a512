#include "AgentSystemHooks.h"

#include "AgentGlobals.h"
#include "AgentLog.h"
#include "CAgentWorkers.h"
#include "ViewMessages.h"

#include "actions/FileName.h"
#include "actions/PowerActions.h"
#include "system/CSystemInfo.h"
#include "system/CSystemSetting.h"

#include <platform/MessageLoop.h>

#include <mutex>
#include <set>

namespace {

// The system objects exist before the application runs. Their retries pause on the workers'
// clock, so that the agent's end is not held up by them.
bool makeSystemObjects() {
    createSystemObjects();
    g_pSystemInfo->setRetryPause([](std::chrono::milliseconds pause) { return CAgentWorkers::instance().sleepFor(pause); });
    return true;
}
const bool g_systemObjectsMade = makeSystemObjects();

}  // namespace

int readAllfromSQLite() { return g_pSystemInfo->readAllfromSQLite(); }

int resetSelectedNICCache() {
    // The next comparison finds the card changed and applies the IP settings again.
    g_pSystemInfo->updateUIInfoCache([](stUIInfo& cache, const stUIInfo&) { cache.strSelectedNIC.clear(); });
    return 1;
}


void parseMTMessage(const std::string& line) {
    g_pSystemInfo->parseMTMessage(line);
    platform::MessageLoop::postMessage(g_hViewWnd, platform::Message::of(WM_CHANGE_TIME));
}

void changeClockFromRequest() {
    // The request as the message found it; the tools and the database run on the clock lane.
    stClockRequest r = g_pSystemInfo->clockRequest();
    CAgentWorkers::instance().queue(kClockLane, [r] {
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
            g_pSystemInfo->UpdateTimezoneToSQLite(r.nTimeZone);
            agentLog(AgentTag::Perivox, "[CHECK]\tchangeTimezone is succeeded: timezone is %d", r.nTimeZone);
        } else {
            agentLog(AgentTag::Perivox, "[ERROR]\tchangeTimezone is failed");
        }
        killPlayer();
    });
}

void onTimeChange() {
    // After the clock lane's own changes, in the order the changes were seen.
    CAgentWorkers::instance().queue(kClockLane, [] {
        int index = g_pSystemInfo->getTimeZoneIndex();
        g_pSystemInfo->updateUIInfo([&](stUIInfo& live) { live.nTimezoneIdx = index; });
        if (index != g_pSystemInfo->uiInfoCache().nTimezoneIdx) g_pSystemInfo->UpdateTimezoneToSQLite(index);
    });
}

std::string agentDeviceUUID() {
    std::string uuid = g_pSystemInfo->getDeviceUUID();
    if (uuid.empty()) {
        g_pSystemInfo->getUUIDInfoFromWMI();
        uuid = g_pSystemInfo->getDeviceUUID();
    }
    return uuid;
}

std::string agentBIOSSerial() { return g_pSystemInfo->biosSerial(); }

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
