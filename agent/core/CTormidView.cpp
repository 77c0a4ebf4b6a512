#include "CTormidView.h"

#include "AgentGlobals.h"
#include "AgentLog.h"
#include "AgentSystemHooks.h"
#include "CAgentWorkers.h"
#include "CUsbAutoPlayCopy.h"
#include "CClientMutex.h"
#include "SettingsSync.h"
#include "SocketMsg.h"
#include "ViewMessages.h"

#include <platform/MessageLoop.h>
#include <platform/TestOverrides.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

CTormidView* gpView = nullptr;

namespace {

// A view message waits for the view's thread, whose handlers never wait long: a generous limit.
constexpr std::chrono::milliseconds kViewSendTimeout{60000};

std::uint32_t uiServerDelayMs() {
    return static_cast<std::uint32_t>(platform::testOverride("VITREL_TEST_UI_SERVER_DELAY_MS", 0, CTormidView::kUIServerDelayMs,
                                                   CTormidView::kUIServerDelayMs));
}

std::uint32_t heartbeatPeriodMs() {
    return static_cast<std::uint32_t>(platform::testOverride("VITREL_TEST_HEARTBEAT_MS", 100, 20000, 20000));
}

}  // namespace

CTormidView::CTormidView(CTormidDoc& doc)
    : m_doc(doc),
      m_window(std::make_unique<platform::Window>([this](const platform::Message& m) { return WindowProc(m); })),
      m_popups(m_window->loop().context()),
      m_ec(ec::EcControl::forAgent([] { return askModelType(); },
                                   ec::EcOutput{[](std::string_view) {},
                                                [](std::string_view text) {
                                                    std::string line(text);
                                                    agentLog(AgentTag::Perivox, "%s", line.c_str());
                                                }})),
      m_uiServer(*this, static_cast<int>(platform::testOverride("VITREL_TEST_UI_SERVER_PORT", 0, 65535, CUIServer::UI_SERVER_PORT))),
      m_udpServer(
          [this](const std::string& ip) {
              m_doc.setManagerIP(ip);
              platform::MessageLoop::postMessage(g_hViewWnd, platform::Message::of(WM_APP));
          },
          static_cast<int>(platform::testOverride("VITREL_TEST_DISCOVERY_PORT", 0, 65535, CUDPServer::DISCOVERY_PORT))) {
    gpView = this;
    g_bRerunOtherSetting = 0;
    g_bRerunIpSetting = 0;
    g_bRerunEWFSetting = 0;
    CClientMutex::instance();  // "ClientMutex" exists from the view's construction on
}

CTormidView::~CTormidView() {
    shutdown();
    if (gpView == this) gpView = nullptr;
}

void CTormidView::shutdown() {
    if (m_bShutDown.exchange(true)) return;
    m_bClosing = true;
    m_popups.shutdown();  // a worker waiting for an answer or a window gets it now
    CClientMutex::instance().cancelWaits();  // no worker waits for the database lock any more
    m_doc.StopDisplayControl();  // its threads call this view
    // No worker may outlive the objects it uses; sends of the workers to this view are still
    // served while they end.
    CAgentWorkers::instance().stopAndJoin(m_window->loop().context());
    m_uiServer.stop();
    m_udpServer.stop();
    std::lock_guard<std::mutex> lock(m_csBroadcast);
    if (m_broadcastThread.joinable()) m_broadcastThread.join();
}

bool CTormidView::OnInitialUpdate() {
    g_hViewWnd = m_window->id();
    m_doc.setHost(this);

    if (m_doc.openSerialComm())
        agentLog(AgentTag::Perivox, "Serial connection is initialized");
    else
        agentLog(AgentTag::Perivox, "Serial connection is failed");

    if (m_doc.m_docDB.OpenDB() != 0) {
        agentLog(AgentTag::Perivox, "[ERROR]\tSQLite DB initialization is failed. Program will be terminated...");
        return false;
    }
    setUpdateFolder(m_doc.m_docDB.m_strDataDir + "/Update/");

    // The settings sync and the count of the display rows wait for the database (and its lock)
    // and run tools: they run on the settings lane, and start-up goes on in OnInitialSettingDone
    // on this loop, which stays free meanwhile. Settings passes asked for meanwhile follow them.
    CTormidDoc& doc = m_doc;
    bool queued = CAgentWorkers::instance().queue(kSettingsLane, [&doc] {
        InitialSettingQJ();
        agentLog(AgentTag::Perivox, "[Monitor Scan Start] Read Monitor Name and Information");
        if (doc.m_docMonitorScanFlag == 0) doc.m_docDB.CheckDisplayList();
        platform::MessageLoop::postMessage(g_hViewWnd, platform::Message::of(WM_INITIAL_SETTING_DONE));
    });
    if (!queued) agentLog(AgentTag::Perivox, "[ERROR]\tthe start-up settings sync could not be started");
    return true;
}

void CTormidView::OnInitialSettingDone() {
    m_doc.m_docScanRangeStart = 1;
    m_doc.m_docScanRangeEnd = 16;
    // No scan can run yet, so start-up never waits here for one to end.
    m_doc.m_nScanRequestCount += 1;
    m_doc.m_docFinishConnectionFlag = 1;
    if (m_doc.m_docMonitorScanFlag == 0) {
        if (m_doc.m_docScanRangeStart == -1)
            m_doc.StartMNTScan(MNTSCAN_FULL);
        else if (m_doc.m_docScanRangeStart >= 1)
            m_doc.StartMNTScan(MNTSCAN_RANGE);
    }
    agentLog(AgentTag::Perivox, "gpDoc->m_docMonitorScanFlag is TRUE cancel MNTScan");

    m_window->setTimer(START_UI_SERVER, uiServerDelayMs());
    m_window->setTimer(CHECK_SELF_DIAGNOSIS, kSelfDiagnosisPeriodMs);

    // The embedded controller's lock may be held by the updater for a moment: not on this loop.
    if (askModelType() >= 1) {
        ec::EcControl& ecControl = m_ec;
        CAgentWorkers::instance().queue(kSettingsLane, [&ecControl] {
            agentLog(AgentTag::Perivox, "[CHECK]\tECCONTROL setBoot returns %d", ecControl.setBoot());
        });
    }
}

std::int64_t CTormidView::WindowProc(const platform::Message& message) {
    switch (message.msg) {
        case platform::WM_TIMER:
            OnTimer(static_cast<std::uint32_t>(message.wParam));
            break;
        case WM_SERIAL_ACK:
            m_doc.OnSerialAck();
            break;
        case WM_INITIAL_SETTING_DONE:
            OnInitialSettingDone();
            break;
        case WM_CHANGE_IP:
        case WM_CHANGE_MODE:
        case WM_CHANGE_ORIENTATION:
            break;  // they act only for a connected manager, which this agent never has
        case WM_UPDATE_REQUEST:
        case WM_UPDATE_BIOS_REQ:
        case WM_UPDATE_OS_REQ:
            OnUpdateRequest(message.msg);
            break;
        case WM_FINISH_DBUPLOAD:
            CAgentWorkers::instance().queue(kUILane, [] { sendToUI("FinishDBUpload"); });
            break;
        case WM_CHANGE_TIME:
            changeClockFromRequest();  // the change itself runs on the clock lane
            break;
        case WM_PLAYERDB_UPLOAD:
            OnSettingsPass();
            break;
        case WM_NIC_CHANGED:
            g_bIpSettingActive = 1;
            resetSelectedNICCache();
            requestSettingsPass(false);
            break;
        case WM_APP:
            OnManagerAddress();
            break;
        case WM_COPY_AUTOPLAY:
            OnCopyAutoPlay();
            break;
        case WM_DISPLAYCHANGE:
            agentLog(AgentTag::Perivox, "WM_DISPLAYCHANGE)");
            sendRqAnySched();
            break;
        case WM_COMMAND:
            // The low word is the command id (the high word says menu or accelerator).
            switch (static_cast<std::uint32_t>(message.wParam & 0xFFFF)) {
                case ID_POWER_ON:
                    OnPowerOn();
                    break;
                case ID_SERIAL_SCAN:
                    break;  // the menu's "Serial Scan" has no action
                case ID_BROADCAST:
                    OnBroadcast();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return 0;
}

void CTormidView::OnTimer(std::uint32_t id) {
    switch (id) {
        case CHECK_SELF_DIAGNOSIS:
            m_doc.OnSelfDiagnosisTimer();
            break;
        case CHECK_SYSTEM_INFO:
            if (claimThreadBusy(BUSY_SYSTEM_INFO)) startThreadGetInfoFromWMI();
            break;
        case SEND_HEARTBEAT:
            startThreadSendHeartbeat();  // on the launcher lane
            break;
        case CHECK_DISPLAY_DB:
            m_doc.OnCheckDisplayDBTimer();
            m_window->killTimer(CHECK_DISPLAY_DB);
            break;
        case CHECK_CPU_USAGE:
            if (claimThreadBusy(BUSY_CPU_USAGE)) startThreadGetCPUUsage();
            break;
        case START_UI_SERVER:
            OnStartUIServer();
            break;
        default:
            break;
    }
}

void CTormidView::OnStartUIServer() {
    m_window->killTimer(START_UI_SERVER);
    m_uiServer.resetCommUIServer();
    replaceUISocket(-1);
    m_uiServer.start();
    m_udpServer.start();
    m_window->setTimer(CHECK_SYSTEM_INFO, 3000);
    m_window->setTimer(SEND_HEARTBEAT, heartbeatPeriodMs());
    m_window->setTimer(CHECK_CPU_USAGE, 10000);
}

void CTormidView::OnSettingsPass() {
    // The row has been read on the settings lane (requestSettingsPass).
    std::uint8_t mask = getUIChangeMask();
    // Each starter claims the busy bit in the same step as it tests it (the thread clears it).
    if (mask & 0x80) {
        if (claimSettingThread(BUSY_EWF_SETTING, g_bRerunEWFSetting)) {
            cacheLiveEwfMode();
            startThreadApplyEWFSetting();
        }
    }
    if (mask & (0x04 | 0x08)) {
        if (claimSettingThread(BUSY_IP_SETTING, g_bRerunIpSetting)) {
            startThreadApplyIpSetting();
            agentLog(AgentTag::Perivox, "AfxBeginThread(Thread_applyIpSetting, NULL)");
        }
    }
    if (mask & (0x01 | 0x10 | 0x20 | 0x40)) {
        if (claimSettingThread(BUSY_OTHER_SETTING, g_bRerunOtherSetting)) startThreadApplyOtherSetting();
    }
}

void CTormidView::OnCopyAutoPlay() {
    if (!CUsbAutoPlayCopy::claimCopy()) return;   // the running copy stops and starts again
    std::string source = m_viewAutoPlayFolder;
    std::string dataDir = m_doc.m_docDB.m_strDataDir;
    CAgentPopups& popups = m_popups;  // outlives the copy: the view's end waits for its workers
    bool started = CAgentWorkers::instance().start("Thread_CopyUsbAutoPlay", [source, dataDir, &popups] {
        CUsbAutoPlayCopy copy(CUsbAutoPlayCopy::agentHooks(
            popups, [] { platform::MessageLoop::postMessage(g_hViewWnd, platform::Message::of(WM_COPY_AUTOPLAY)); }));
        copy.run(source, dataDir);
    });
    if (!started) CUsbAutoPlayCopy::releaseCopy();
}

void CTormidView::OnManagerAddress() {
    // The address as the message found it; the row is written on the manager lane (the insert
    // waits for the database lock), datagram after datagram.
    std::string ip = m_doc.managerIP();
    CTormidDoc& doc = m_doc;
    CAgentWorkers::instance().queue(kManagerLane, [&doc, ip] {
        doc.m_docSameManagerIP = doc.m_docDB.checkManagerIP(ip);
        if (doc.m_docSameManagerIP)
            doc.m_docDB.updateManagerIPToSQLite(ip);
        else
            doc.m_docDB.insertManagerIPToSQLite(ip);
        std::string line = "ReadManagerIP\n";
        agentLog(AgentTag::Perivox, "[STATUS]\tSend Msg to Corvane: %s", line.c_str());
        sendToUI(line);
    });
}

void CTormidView::OnUpdateRequest(std::uint32_t message) {
    // Copies, tools and the write filter take their time: the launch runs on the update lane,
    // with the file names as the message found them.
    std::function<int()> launch;
    if (message == WM_UPDATE_REQUEST) {
        agentLog(AgentTag::Perivox, "[STATUS]\tWM_UPDATE_REQUEST message received");
        launch = [file = m_viewUpdateFile, ip = m_doc.managerIP()] { return startUpdater(file, ip, 0); };
    } else if (message == WM_UPDATE_BIOS_REQ) {
        agentLog(AgentTag::Perivox, "[STATUS]\tWM_UPDATE_BIOS_REQ message received");
        agentLog(AgentTag::Perivox, "[STATUS]\tfilename: %s", m_viewBIOSFile.c_str());
        launch = [file = m_viewBIOSFile] { return updateBIOS(file); };
    } else {
        agentLog(AgentTag::Perivox, "[STATUS]\tWM_UPDATE_OS_REQ message received");
        agentLog(AgentTag::Perivox, "[STATUS]\tfilename: %s", m_viewUpdateFile.c_str());
        launch = [file = m_viewUpdateFile] { return setOSImage(file); };
    }
    CAgentWorkers::instance().queue(kUpdateLane, [launch] {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (launch() == 1) return;
    });
}

void CTormidView::OnPowerOn() { m_doc.OnPowerOn(); }

void CTormidView::OnBroadcast() {
    std::lock_guard<std::mutex> lock(m_csBroadcast);
    if (m_bBroadcasting) return;  // one search at a time
    if (m_broadcastThread.joinable()) m_broadcastThread.join();
    m_bBroadcasting = true;
    m_broadcastThread = std::thread([this] {
        m_udpServer.broadcastSearch();
        m_bBroadcasting = false;
    });
}

void CTormidView::sendToView(std::uint32_t message) {
    platform::MessageLoop::sendMessage(g_hViewWnd, platform::Message::of(message), kViewSendTimeout);
}

// ---------------------------------------------------------------------------------------------
// UI commands (UI-server thread)

// The pass is asked for and the next command is taken at once: a database that another program
// holds must not make the UI server deaf.
void CTormidView::playerDBUpload() { requestSettingsPass(false); }

void CTormidView::finishConnection() { startScanFromStoredRange(); }

void CTormidView::startScanFromStoredRange() {
    int first = -1, last = -1;
    m_doc.m_docDB.getMNTScanFromSQLite(first, last);
    m_doc.m_docScanRangeStart = first;
    m_doc.m_docScanRangeEnd = last;
    if (m_doc.m_docMonitorScanFlag == 1) {
        agentLog(AgentTag::Perivox, "m_docMonitorScanFlag is ture, wait 15sec");
        m_doc.waitScanFinished(15000);
    }
    m_doc.m_nScanRequestCount += 1;
    m_doc.m_docFinishConnectionFlag = 1;
    if (m_doc.m_docMonitorScanFlag == 0) {
        m_doc.m_docDB.CheckDisplayList();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (first == -1)
            m_doc.StartMNTScan(MNTSCAN_FULL);
        else if (first >= 1)
            m_doc.StartMNTScan(MNTSCAN_RANGE);
    }
    agentLog(AgentTag::Perivox, "gpDoc->m_docMonitorScanFlag is TRUE cancel MNTScan");
}

void CTormidView::playerNicChanged() { sendToView(WM_NIC_CHANGED); }

int CTormidView::isConnectedAsDB() {
    readAllfromSQLite();
    // Nothing in this agent connects to a manager or creates the connection event, so the wait
    // for it ends at once as a time-out and the agent is never connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    agentLog(AgentTag::Perivox, "[STATUS]\tCommTCP isConnectedAsDB() is timeout by hEventConnection");
    return 0;
}

void CTormidView::requestConnection() {
    std::string line = isConnectedAsDB() == 1 ? "AckConnSUCC" : "AckConnFAIL";
    int result = sendToUI(line);
    int error = result < 0 ? errno : 0;
    agentLog(AgentTag::Perivox, "[CHECK]\tsend socket msg to UI (result=%d, error=%d). %s", result, error, line.c_str());
}

void CTormidView::menuShow(bool on) {
    if (on)
        m_ec.setMenuShow();
    else
        m_ec.clearMenuShow();
    m_doc.WriteMenuShow(on);
}

void CTormidView::updateFinish(const std::string& option, const std::string& file) {
    m_viewUpdateFile = file;
    if (option == "exe") {
        sendToView(WM_UPDATE_REQUEST);
    } else if (option == "wim") {
        sendToView(WM_UPDATE_OS_REQ);
    } else if (option == "wph") {
        m_viewBIOSFile = file;
        sendToView(WM_UPDATE_BIOS_REQ);
    }
}

void CTormidView::displayClock(const std::string& line) { m_doc.WriteClock(line); }
void CTormidView::clockRequest(const std::string& line) { parseMTMessage(line); }
void CTormidView::passThrough(const std::string& line) { m_doc.WritePassThrough(line); }
void CTormidView::powerOff() { PowerOffPlayer(); }
void CTormidView::reboot() { RebootPlayer(); }
void CTormidView::tileReset() { m_doc.WriteTileReset(); }
void CTormidView::remoteCapture() { sendCaptureOverlay(); }

void CTormidView::requestSerial() {
    std::string line = "ReturnSerial_" + agentDeviceUUID() + "_" + agentBIOSSerial() + "\n";
    sendToUI(line);
    agentLog(AgentTag::Perivox, "[CHECK]\tsend msg by RequestSerial: %s", line.c_str());
}

void CTormidView::rtcTimer(int flag, const std::string& time) { changeRTCsetting(time, flag); }

void CTormidView::exitAgent() {
    platform::MessageLoop::sendMessage(m_mainWindow, platform::Message::of(WM_CLOSE), kViewSendTimeout);
}

// ---------------------------------------------------------------------------------------------
// Display control host (reader and scan threads)

int CTormidView::sendUILine(const std::string& line) { return sendToUI(line); }
std::string CTormidView::deviceUUID() { return agentDeviceUUID(); }
std::string CTormidView::managerIP() { return m_doc.managerIP(); }

// The reader waits until its acknowledgement is handled, as it would for WM_SERIAL_ACK, but the
// handling (database rows of the registered sets, lines to the UI) runs on the reader's thread:
// a database that another program holds never reaches the main loop, and the replies keep
// their order.
void CTormidView::deliverSerialAck() {
    if (m_bClosing) return;
    m_doc.OnSerialAck();
}

void CTormidView::setCheckDisplayDBTimer() { m_window->setTimer(CHECK_DISPLAY_DB, 1000); }
