/*
 * Keeps the settings stored in the database, the agent's live record and the running system in
 * step. A settings pass reads the row and sends WM_PLAYERDB_UPLOAD to the view, which starts the
 * threads that apply the changes. Applied values move to the cache, so getUIChangeMask() finds
 * what is new by comparing the two records. A busy bit keeps each thread single and a re-run flag
 * repeats the pass; the setting event lets the IP thread and the inventory take turns.
 * InitialSettingQJ() resets this state and so has to run before these threads.
 */
#include "SettingsSync.h"

#include "AgentGlobals.h"
#include "AgentLog.h"
#include "AgentSystemHooks.h"
#include "CAgentWorkers.h"
#include "CSQLiteDB.h"
#include "PlayerMessaging.h"
#include "SocketMsg.h"
#include "ViewMessages.h"

#include "actions/UpdateFiles.h"
#include "ec/EcControl.h"
#include "system/CSystemInfo.h"
#include "system/CSystemSetting.h"
#include "system/Connectivity.h"

#include <platform/Config.h>
#include <platform/MessageLoop.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex g_settingEventMutex;
std::condition_variable g_settingEventChanged;
// Works as an auto-reset event: one takeSettingEvent() clears it, so a single thread holds the
// turn. It starts signalled so that the first taker needn't wait.
bool g_settingEventSignalled = true;

constexpr std::chrono::milliseconds kViewSendTimeout{60000};

// SendMessage to the view from a worker: the handler's result, -1 when it could not be sent
// (the agent is ending, or the view did not answer).
std::int64_t sendToViewFromWorker(std::uint32_t message) {
    if (CAgentWorkers::instance().stopping()) return -1;
    std::optional<std::int64_t> result =
        platform::MessageLoop::sendMessage(g_hViewWnd, platform::Message::of(message), kViewSendTimeout);
    return result ? *result : -1;
}

void sendAndLog(const std::string& line) {
    int result = sendToUI(line);
    // errno is read before agentLog(), whose own calls could overwrite it, and only after a
    // negative result, as it means nothing after a success.
    int error = result < 0 ? errno : 0;
    agentLog(AgentTag::Perivox, "[CHECK]\tsend socket msg (result=%d, error=%d). %s", result, error, line.c_str());
}

// Leaves out what is cached at its own moment: orientation, connection mode with manager address,
// the IP values and the EWF mode. Copied here, a change not yet applied would look done to
// getUIChangeMask().
void cacheOtherSettings(stUIInfo& cache, const stUIInfo& live) {
    cache.strCol1 = live.strCol1;
    cache.nCol2 = live.nCol2;
    cache.nTimezoneIdx = live.nTimezoneIdx;
    cache.strCol12 = live.strCol12;
    cache.nCol13 = live.nCol13;
    cache.strCol14 = live.strCol14;
    cache.nCol16 = live.nCol16;
}

void cacheIpSettings(stUIInfo& cache, const stUIInfo& live) {
    cache.nIpMode = live.nIpMode;
    cache.strStaticIp = live.strStaticIp;
    cache.strStaticSubnet = live.strStaticSubnet;
    cache.strStaticGateway = live.strStaticGateway;
    cache.strStaticDns = live.strStaticDns;
    cache.strSelectedNIC = live.strSelectedNIC;
}

// Starts a settings thread whose busy bit the caller has claimed; a thread that cannot start
// gives the bit back (and runs a requested pass).
void startSettingThread(const char* name, std::uint8_t bit, std::atomic<int>& rerun, std::function<void()> body) {
    if (CAgentWorkers::instance().start(name, std::move(body))) return;
    if (releaseSettingThread(bit, rerun)) requestSettingsPass(false);  // the view's thread: never wait
}

void Thread_applyOtherSettingFromUI() {
    std::uint8_t mask = getUIChangeMask();
    if (mask & 0x01) {
        // Both values are read before the cache takes the new one. From 0 to 2 the difference is
        // even, so the change is announced below; from 0 to 1 it is odd and is left to the
        // inventory thread.
        int oldOrientation = g_pSystemInfo->uiInfoCache().nOrientation;
        int newOrientation = g_pSystemInfo->uiInfo().nOrientation;
        g_pSystemInfo->updateUIInfoCache([](stUIInfo& cache, const stUIInfo& live) { cache.nOrientation = live.nOrientation; });
        g_pSystemSetting->changeOrientationByNvidia();
        // A half turn keeps the screen size, so the inventory would not notice it.
        if (oldOrientation != newOrientation && (oldOrientation - newOrientation) % 2 == 0) sendAndLog("ResolutionChanged");
        if (sendToViewFromWorker(WM_CHANGE_ORIENTATION) < 0)
            agentLog(AgentTag::Perivox, "[ERROR]\tWM_CHANGE_ORIENTATION send message FAILED");
    }
    auto cacheManager = [] {
        g_pSystemInfo->updateUIInfoCache([](stUIInfo& cache, const stUIInfo& live) {
            cache.nConnectionMode = live.nConnectionMode;
            cache.strManagerIP = live.strManagerIP;
        });
    };
    // A new manager address takes precedence: with 0x60 set only WM_CHANGE_IP is sent, and its
    // success caches the mode as well. After a failure the cache keeps the old values, so the next
    // comparison finds the change again.
    if (mask & 0x40) {
        if (sendToViewFromWorker(WM_CHANGE_IP) < 0) {
            agentLog(AgentTag::Perivox, "[ERROR]\tWM_CHANGE_IP send message FAILED");
        } else {
            agentLog(AgentTag::Perivox, "[STATUS]\tWM_CHANGE_IP send message Success");
            cacheManager();
        }
    } else if (mask & 0x20) {
        if (sendToViewFromWorker(WM_CHANGE_MODE) < 0) {
            agentLog(AgentTag::Perivox, "[ERROR]\tWM_CHANGE_MODE send message FAILED");
        } else {
            agentLog(AgentTag::Perivox, "[STATUS]\tWM_CHANGE_MODE send message Success");
            cacheManager();
        }
    }
    g_pSystemInfo->updateUIInfoCache(cacheOtherSettings);
    // Comes after the cache update, so that the re-run compares against what this run has dealt
    // with. The bit is given back before the pass, which may want to start this thread again.
    if (releaseSettingThread(BUSY_OTHER_SETTING, g_bRerunOtherSetting)) requestSettingsPass(true);
    agentLog(AgentTag::Perivox, "[STATUS]\tThread_applyOtherSettingFromUI: Exit");
}

void Thread_applyIpSetting() {
    // Turns with the inventory thread: at most 60 s at a time, again until it is our turn.
    bool taken = false;
    while (!(taken = takeSettingEvent(std::chrono::milliseconds(60000))))
        if (CAgentWorkers::instance().stopping()) break;
    if (!taken) {
        releaseSettingThread(BUSY_IP_SETTING, g_bRerunIpSetting);
        return;
    }
    // InitialSettingQJ() sets the flag to 0, and while it is 0 no start line goes out. A
    // successful change sets it to 1 before the end line is decided.
    if (g_bIpSettingActive == 1) sendAndLog("StartIpSetting");

    // The values this run applies: a settings pass during the run may change the live record,
    // and the cache must keep what was applied, so that the re-run finds the newer values.
    const stUIInfo applied = g_pSystemInfo->uiInfo();
    auto cacheApplied = [&applied] {
        g_pSystemInfo->updateUIInfoCache([&applied](stUIInfo& cache, const stUIInfo&) { cacheIpSettings(cache, applied); });
    };
    // -1 stays when the change failed or the mode is neither 0 nor 1. The cache isn't touched
    // then, so getUIChangeMask() goes on reporting the difference.
    int code = -1;
    int ipMode = applied.nIpMode;
    if (ipMode == 0) {
        if (g_pSystemSetting->changeIpDhcp()) {
            cacheApplied();
            g_pSystemInfo->refreshNetworkCards();
            code = checkIpSettingError();
            if (g_pSystemInfo->WriteAllToSQLite() != 1)
                agentLog(AgentTag::Perivox, "[ERROR] DHCP_IP : WriteAllToSQLite SQLite: Fail");
            g_bIpSettingActive = 1;
        }
    } else if (ipMode == 1) {
        if (g_pSystemSetting->changeIpStatic() == 1) {
            g_pSystemInfo->refreshNetworkCards();
            code = checkIpSettingError();
            if (g_pSystemInfo->WriteAllToSQLite() != 1)
                agentLog(AgentTag::Perivox, "[ERROR] STATIC_IP : WriteAllToSQLite SQLite: Fail");
            cacheApplied();
            g_bIpSettingActive = 1;
        }
    }
    // A requested re-run is started before the turn passes on, so that the inventory never
    // writes the card's values back over a newer request in between.
    if (releaseSettingThread(BUSY_IP_SETTING, g_bRerunIpSetting)) requestSettingsPass(true);
    signalSettingEvent();
    if (g_bIpSettingActive == 1) sendAndLog("EndIpSetting_" + std::to_string(endIpSettingCode(code)));
    agentLog(AgentTag::Perivox, "[STATUS]\tThread_applyIpSetting: Exit");
}

void Thread_applyEWFSetting() {
    sendAndLog("StartEwfSetting");
    g_pSystemSetting->changeEWFSetting(g_pSystemInfo->uiInfo().nEwfMode);
    if (releaseSettingThread(BUSY_EWF_SETTING, g_bRerunEWFSetting)) requestSettingsPass(true);
    sendAndLog("EndEwfSetting");
    agentLog(AgentTag::Perivox, "[STATUS]\tThread_applyEWFSetting: Exit");
}

void Thread_getInfoFromWMI() {
    // No time limit: this returns false only when the agent is ending. The claimed busy bit has to
    // go back then too, as powerAction() waits for the bits to clear.
    if (!takeSettingEvent(std::nullopt)) {
        releaseThreadBusy(BUSY_SYSTEM_INFO);
        return;
    }
    g_pSystemInfo->refreshNetworkCards();
    if (g_pSystemInfo->getSystemInfoFromWMI() < 0) agentLog(AgentTag::Perivox, "[ERROR]\tThread_getInfoFromWMI: Failed");
    // An orientation that cannot be read (-1) is no change of the screen.
    int orientation = g_pSystemInfo->getOrientationInfoFromNvidia();
    if (orientation >= 0) g_pSystemInfo->updateUIInfo([orientation](stUIInfo& live) { live.nOrientation = orientation; });

    bool resolutionSent = false;
    int change = g_pSystemInfo->compareDeviceInfo();
    if (change != 0) {
        if (g_pSystemInfo->WriteAllToSQLite() == 1) {
            if (change == 2 && g_bFirstInfoPass == 0) {
                sendAndLog("ResolutionChanged");
                resolutionSent = true;
            }
        } else {
            agentLog(AgentTag::Perivox, "[ERROR]\tWrite SQLite: Fail");
        }
    }
    if (orientation >= 0 && orientation != g_pSystemInfo->uiInfoCache().nOrientation) {
        // Written once: the cache takes the live value, so a turn that was refused is not
        // written (and announced) again on every pass.
        g_pSystemInfo->UpdateDispOrientationToSQLite(orientation);
        if (!resolutionSent) sendAndLog("ResolutionChanged");
        if (sendToViewFromWorker(WM_CHANGE_ORIENTATION) < 0)
            agentLog(AgentTag::Perivox, "[ERROR]\tWM_CHANGE_ORIENTATION send message FAILED");
    }
    // While an IP change is pending, the card's values are not the ones the UI asked for.
    int ipChange = g_pSystemInfo->compareIpSetting();
    if (g_bIpSettingActive == 1 && !threadBusy(BUSY_IP_SETTING)) {
        // The bits match those of getUIChangeMask(): 4 for the IP mode, 8 for the static values.
        // 12 writes both.
        if (ipChange & 8) g_pSystemInfo->updateStaticIpInfoToSQLite();
        if (ipChange & 4) g_pSystemInfo->UpdateIpModeToSQLite();
    }
    releaseThreadBusy(BUSY_SYSTEM_INFO);
    signalSettingEvent();
    g_bFirstInfoPass = 0;
}

void Thread_getCPUUsage() {
    if (g_pSystemInfo->getCPUInfoFromWMI() < 0) {
        agentLog(AgentTag::Perivox, "[ERROR]\tgetCPUInfoFromWMI: Failed");
        g_pSystemInfo->getCPUInfoFromSystemTimes();
    }
    if (g_pSystemInfo->deviceInfo().nCpuUsage != g_pSystemInfo->deviceInfoCache().nCpuUsage &&
        g_pSystemInfo->UpdateCPUInfoToSQLite() != 1)
        agentLog(AgentTag::Perivox, "[ERROR]\tWrite SQLite: Fail");
    releaseThreadBusy(BUSY_CPU_USAGE);
}

// Looks once a second until a card has been selected, then starts a pass so that its settings get
// applied. The loop also ends once an IP change has succeeded, which sets the flag to 1.
void Thread_waitSelectedNIC() {
    while (g_bIpSettingActive == 0) {
        if (!g_pSystemSetting->getSelectedNICName().empty()) {
            requestSettingsPass(true);
            return;
        }
        if (!CAgentWorkers::instance().sleepFor(std::chrono::milliseconds(1000))) return;
    }
}

}  // namespace

// Waits for the turn and takes it. Without a limit the deadline is ignored, and only the turn or
// the agent's end leaves the loop. Whoever gets true must call signalSettingEvent() later, or the
// other thread never gets its turn.
bool takeSettingEvent(std::optional<std::chrono::milliseconds> limit) {
    auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
    std::unique_lock<std::mutex> lock(g_settingEventMutex);
    for (;;) {
        // Tested before the agent's end and the deadline, so a free turn is taken even with a
        // limit of 0. The flag is cleared under the mutex, so two waiters can't both take it.
        if (g_settingEventSignalled) {
            g_settingEventSignalled = false;
            return true;
        }
        if (CAgentWorkers::instance().stopping()) return false;
        // The deadline is looked at between slices of 200 ms, so a limit of 100 ms can last about
        // 200 ms.
        if (limit && std::chrono::steady_clock::now() >= deadline) return false;
        // Short slices, so that the agent's end is noticed.
        g_settingEventChanged.wait_for(lock, std::chrono::milliseconds(200));
    }
}

void signalSettingEvent() {
    {
        std::lock_guard<std::mutex> lock(g_settingEventMutex);
        g_settingEventSignalled = true;
    }
    g_settingEventChanged.notify_all();
}

// Only 7 is changed, to 15. -1, for a change that wasn't made, goes out unchanged as
// "EndIpSetting_-1".
int endIpSettingCode(int code) { return code == 7 ? 15 : code; }

// startSettingThread() runs on the view's thread and passes false: the pass ends with a message
// which the view has to answer, and a view that waited here could not.
void requestSettingsPass(bool wait) {
    // Step 1 of the pass (reading the row, with its retries and pauses) runs on the settings lane;
    // the view then compares and starts the settings threads (steps 2 to 5) on its own thread.
    auto pass = [] {
        // Up to 30 reads with 130 ms after each failed one, about 3.9 s of pauses. After the last
        // failure the view is still told, and compares the live record as it stands.
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (readAllfromSQLite() == 1) break;
            agentLog(AgentTag::Perivox, "[ERROR]\tget PlayerUI DB failed (%d)", attempt);
            if (!CAgentWorkers::instance().sleepFor(std::chrono::milliseconds(130))) return;
        }
        sendToViewFromWorker(WM_PLAYERDB_UPLOAD);
    };
    if (wait)
        CAgentWorkers::instance().queueAndWait(kSettingsLane, pass);
    else
        CAgentWorkers::instance().queue(kSettingsLane, pass);
}

// ---------------------------------------------------------------------------------------------
// Hooks of the view

void InitialSettingQJ() {
    // Reset before any thread below is started: a busy bit or turn reset later could be one that a
    // running thread holds.
    g_bIpSettingActive = 0;
    g_bFirstInfoPass = 1;
    g_ucThreadBusy = 0;
    signalSettingEvent();
    g_pSystemSetting->setDisconnectNotifier(notifyPlayerDisconnected);

    g_pSystemInfo->resetNicTable();
    g_pSystemInfo->markCachesInitial();
    g_pSystemInfo->refreshNetworkCards();
    std::vector<stNICInfo> cards = g_pSystemInfo->nicList();
    if (!cards.empty() && !cards.front().strMacAddress.empty()) g_pSystemInfo->setOnBoardMac(cards.front().strMacAddress);
    if (g_pSystemSetting->getSelectedNICName().empty())
        CAgentWorkers::instance().start("Thread_waitSelectedNIC", Thread_waitSelectedNIC);
    if (g_pSystemInfo->getNetworkInfo() < 0) agentLog(AgentTag::Perivox, "[ERROR]\tget System Network Information failed");

    upgradeDBSchema();
    // The card's mode as read now; when it could not be read (-1) the stored choice stays.
    int ipMode = g_pSystemInfo->ipMode();
    if (ipMode == 0 || ipMode == 1) g_pSystemInfo->UpdateIpModeToSQLite();
    if (ipMode == 1) g_pSystemInfo->updateStaticIpInfoToSQLite();
    int result = g_pSystemInfo->getSystemInfoFromWMI();
    if (result < 0) agentLog(AgentTag::Perivox, "[ERROR]\tgetSystemInfoFromWMI failed. ERROR_CODE:0x%x", result);
    g_pSystemInfo->UpdateEWFStateToSQLite(g_pSystemSetting->getEWFState());

    // The first settings pass: mask 5 applies the stored IP settings and rotation.
    requestSettingsPass(true);

    // Read before WriteAllToSQLite(), so that the "NONE" test below sees the value from before
    // that write.
    std::string storedUUID = g_pSystemInfo->getStoredUUID();
    result = g_pSystemInfo->getCPUInfoFromWMI();
    if (result < 0) agentLog(AgentTag::Perivox, "[ERROR]\tgetCPUInfoFromWMI failed. ERROR_CODE:0x%x", result);

    if (askModelType() >= 1) {
        ec::EcControl ecControl = ec::EcControl::forAgent([] { return askModelType(); },
                                                          ec::EcOutput{[](std::string_view) {},
                                                                       [](std::string_view text) {
                                                                           std::string line(text);
                                                                           agentLog(AgentTag::Perivox, "%s", line.c_str());
                                                                       }});
        int state = ecControl.checkUpdateStateByEC();
        if (state == ec::EC_UPDATE_AFTER_OSIMAGE) startUpdater("", "", 1);
        if (state == ec::EC_UPDATE_AFTER_RESEAL) startUpdater("", "", 2);
    }
    if (g_pSystemInfo->WriteAllToSQLite() != 1)
        agentLog(AgentTag::Perivox, "[ERROR] InitialSettingQJ : WriteAllToSQLite SQLite: Fail");
    // No UUID was stored yet. The player is told from a thread of its own, as that may wait long
    // for a UI client.
    if (storedUUID == "NONE") {
        startThreadSendQJInitialized();
        CSQLiteDB db;
        db.UpdatePlayerNameToSQLite(g_pSystemInfo->hostName());
    }
    g_pSystemInfo->UpdateModelNameToSQLite();
    g_pSystemInfo->UpdateTimezoneToSQLite(g_pSystemInfo->getTimeZoneIndex());
    g_pSystemInfo->readVersionFromRegistry();

    sendHeartbeat();

    if (deleteUpdateFiles(updateFolder(), ".WPH") == 1)
        agentLog(AgentTag::Perivox, "[STATUS]\tDuvevoVuded\\Update\\WPH file is deleted");
    std::string imageRoot = platform::Config::instance().imageDir();
    if (deleteUpdateFiles(imageRoot, ".WIM") == 1)
        agentLog(AgentTag::Perivox, "[STATUS]\t%s\\WMI file is deleted", imageRoot.c_str());
}

// Returns one bit for each kind of difference between the live record and the cache. It is not a
// pure query: while the cached nCol16 is 999 it also fills part of the cache.
std::uint8_t getUIChangeMask() {
    stUIInfo live = g_pSystemInfo->uiInfo();
    stUIInfo cache = g_pSystemInfo->uiInfoCache();
    // 999 marks a cache that has not been filled. Copying nCol16 ends that state, unless the live
    // value is 999 too. Orientation and IP values aren't copied: the returned 0x05 asks for just
    // these to be applied, and the threads that apply them cache them.
    if (cache.nCol16 == 999) {
        g_pSystemInfo->updateUIInfoCache([](stUIInfo& c, const stUIInfo& l) {
            c.strCol0 = l.strCol0;
            c.nConnectionMode = l.nConnectionMode;
            c.strManagerIP = l.strManagerIP;
            c.nEwfMode = l.nEwfMode;
            cacheOtherSettings(c, l);
        });
        return 0x01 | 0x04;
    }
    std::uint8_t mask = 0;
    if (live.nOrientation != cache.nOrientation) mask |= 0x01;
    if (live.nIpMode != cache.nIpMode) mask |= 0x04;
    // The four static values share 0x08 with the selected card below, as one run of the IP thread
    // deals with them together. A new DNS server plus a new EWF mode gives 0x08 | 0x80 = 0x88.
    if (live.strStaticIp != cache.strStaticIp || live.strStaticGateway != cache.strStaticGateway ||
        live.strStaticSubnet != cache.strStaticSubnet || live.strStaticDns != cache.strStaticDns)
        mask |= 0x08;
    if (live.strCol0 != cache.strCol0) mask |= 0x10;
    if (live.nConnectionMode != cache.nConnectionMode) mask |= 0x20;
    if (live.strManagerIP != cache.strManagerIP) mask |= 0x40;
    if (live.nEwfMode != cache.nEwfMode) mask |= 0x80;
    if (live.strSelectedNIC != cache.strSelectedNIC) mask |= 0x08;
    return mask;
}

// After this getUIChangeMask() no longer reports 0x80 until the mode changes again.
// Thread_applyEWFSetting() has no cache update in its own body.
void cacheLiveEwfMode() {
    g_pSystemInfo->updateUIInfoCache([](stUIInfo& cache, const stUIInfo& live) { cache.nEwfMode = live.nEwfMode; });
}

void startThreadApplyEWFSetting() {
    startSettingThread("Thread_applyEWFSetting", BUSY_EWF_SETTING, g_bRerunEWFSetting, Thread_applyEWFSetting);
}

void startThreadApplyIpSetting() {
    startSettingThread("Thread_applyIpSetting", BUSY_IP_SETTING, g_bRerunIpSetting, Thread_applyIpSetting);
}

void startThreadApplyOtherSetting() {
    startSettingThread("Thread_applyOtherSettingFromUI", BUSY_OTHER_SETTING, g_bRerunOtherSetting,
                       Thread_applyOtherSettingFromUI);
}

// The caller must have claimed BUSY_SYSTEM_INFO. The thread gives it back at its end; if it can't
// start, the bit goes back here, or no later inventory could claim it.
void startThreadGetInfoFromWMI() {
    if (!CAgentWorkers::instance().start("Thread_getInfoFromWMI", Thread_getInfoFromWMI)) releaseThreadBusy(BUSY_SYSTEM_INFO);
}

void startThreadGetCPUUsage() {
    if (!CAgentWorkers::instance().start("Thread_getCPUUsage", Thread_getCPUUsage)) releaseThreadBusy(BUSY_CPU_USAGE);
}
