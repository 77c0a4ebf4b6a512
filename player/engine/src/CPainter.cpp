#include "engine/CPainter.h"

#include <glib.h>

#include <cstring>

#include "CScheduler.h"
#include "GtkZoneHost.h"
#include "PackageFolderLocks.h"
#include "ScaledCopies.h"
#include "platform/MessageLoop.h"
#include "platform/RemoteWindow.h"
#include "XML_Parser.h"
#include "ZoneGlobals.h"
#include "ZoneMessages.h"
#include "engine/CanvasScale.h"
#include "engine/CanvasZones.h"
#include "engine/CommandLine.h"
#include "engine/CWatchDog.h"
#include "engine/TriggerElection.h"
#include "engine/DebugLog.h"
#include "engine/DisplayTable.h"
#include "engine/Keywords.h"
#include "engine/PainterWindow.h"
#include "engine/PlayerGlobals.h"
#include "engine/StatusLine.h"
#include "engine/Utf8.h"

namespace lumora {

namespace {
constexpr int64_t kUserExitRepeatMs = 5000;
constexpr size_t kTextBytes = CPainter::kReceiveBufferBytes - 1;
constexpr uint64_t kAgentData = 2;

int64_t monotonicMs() { return g_get_monotonic_time() / 1000; }
}  // namespace

CPainter::CPainter()
    : m_scheduler(std::make_unique<CScheduler>()), m_window(std::make_unique<PainterWindow>(*this)) {}

CPainter::~CPainter() {
    m_canvasReader.reset();
    if (m_escapeRelay.joinable()) m_escapeRelay.join();
    m_zones.reset();
    m_pCnvs.reset();
}

void CPainter::SetChannel(const std::string& channelName) {
    m_strChannel = channelName;
    m_strChannelForStatus = channelName;
    m_strTitle = "ChPlayer_" + channelName;
}

void CPainter::SetChannelNumber() {
    int number = ChannelNumberFromName(m_strChannel);
    g_stChannelInfo.channel_launcher = number;
    CWatchDog::s_channel = number;
    m_unLaunChNumber = static_cast<unsigned>(number);
    writeDebugLog(g_szLogPrefix, "g_stChannelInfo.channel_launcher =%d, nchnumber =%d", number, number);
}

int CPainter::BuildDisplayTable() {
    return DisplayTable::Build(g_stChannelInfo, DisplayTable::QueryMonitors()) ? 1 : 0;
}

void CPainter::ReadSetupIni() { m_setup = SetupIni::Read("VitrelSetup.ini"); }

bool CPainter::Create() {
    if (!m_window->Create(m_strTitle)) return false;
    writeDebugLog(g_szLogPrefix, "SetWindowText(%s)", m_strTitle.c_str());
    // The agent learns that a player is up; it does not answer.
    sendCopyDataMSGtoHalvex(kAgentData, "Howru");
    ApplyLanguageSetting();
    g_bESCNotif = false;
    g_bReceiveCanvas = false;
    m_dwHBMOV = 0;
    int channel = g_stChannelInfo.channel_launcher;
    if (channel >= 1 && channel <= g_stChannelInfo.nMonitor) {
        const stDisplayInfo& display = g_stChannelInfo.stDisplay[channel - 1];
        m_bOverFullHD = display.nWidth > 1920 || display.nHeight > 1920;
    }
    MoveToChannelDisplay();
    ZoneRect display = DisplayRect();
    m_host = std::make_unique<GtkZoneHost>(m_window->Layout(), display.left, display.top, m_window->MainThread());
    m_zones = std::make_unique<CanvasZones>(*m_host);
    m_canvasReader = std::make_unique<CanvasReader>([](stCnvs& canvas) { ReleaseCanvasFiles(canvas); });
    g_bBlockMouse = !m_setup.mouseEnable;
    if (m_setup.startHidden) {
        m_window->Hide();
        g_bBlockMouse = false;
        ShowMouseCursor(true);
    } else {
        ShowStandbyLogo();
    }
    return true;
}

void CPainter::ApplyLanguageSetting() {
    long language = SetupIni::ReadLanguageId("Settings.ini");
    if (language < 0) {
        writeDebugLog(g_szLogPrefix, "Fail to read 'Settings.ini'");
        return;
    }
    // Texts of this player are not translated; the id is kept for the log.
    writeDebugLog(g_szLogPrefix, "Language id %ld", language);
}

ZoneRect CPainter::DisplayRect() const {
    int channel = g_stChannelInfo.channel_launcher;
    stRect rect = (channel >= 1 && channel <= g_stChannelInfo.nMonitor) ? g_stChannelInfo.stDisplay[channel - 1].rcDisplay
                                                                         : g_stChannelInfo.rcDesktop;
    return ZoneRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

int CPainter::Run() { return m_window->Run(); }

void CPainter::MoveToChannelDisplay() {
    int channel = g_stChannelInfo.channel_launcher;
    // A channel without a monitor of its own covers the whole desktop.
    if (channel >= 1 && channel <= g_stChannelInfo.nMonitor)
        m_window->MoveTo(g_stChannelInfo.stDisplay[channel - 1].rcDisplay);
    else
        m_window->MoveTo(g_stChannelInfo.rcDesktop);
    if (m_host) {
        ZoneRect display = DisplayRect();
        m_host->setOrigin(display.left, display.top);
    }
}

int64_t CPainter::OnCopyData(const void* data, size_t cbData) {
    size_t length = 0;
    const char* bytes = static_cast<const char*>(data);
    size_t limit = std::min(cbData, kTextBytes);
    if (bytes) length = strnlen(bytes, limit);
    std::string text(bytes ? bytes : "", length);
    if (text.empty()) return -1;
    OnChannelPlay(text);
    HandleNotifyMsg(text);
    return 0;
}

void CPainter::OnChannelPlay(const std::string& text) {
    writeDebugLog(g_szLogPrefix, "[START] OnChannelPlay ");
    writeDebugLog(g_szLogPrefix, "OnChannelPlay Received Command: %s", Utf8Valid(text).c_str());
    std::string remaining = text;
    std::string word, argument;
    while (ParseCmd(remaining, word, argument)) DispatchCmd(word, argument);
}

bool CPainter::ParseCmd(std::string& remaining, std::string& word, std::string& argument) {
    ParsedCommand command;
    bool parsed = CommandParser::ParseCmd(remaining, command);
    m_nCmdIndex = command.index;
    word = command.word;
    argument = command.argument;
    if (parsed && command.isStart) {
        g_stChannelInfo.channel_number = command.channelNumber;
        g_nPathChannel = command.pathChannel;
    }
    return parsed;
}

void CPainter::DispatchCmd(const std::string& word, const std::string& argument) {
    std::string path(Utf8HeadBytes(argument, kTextBytes));
    writeDebugLog(g_szLogPrefix, "Received Path: %s", Utf8Valid(path).c_str());
    g_bESCNotif = false;

    auto forOtherChannel = [this]() {
        if (g_stChannelInfo.channel_number == g_stChannelInfo.channel_launcher) return false;
        writeDebugLog(g_szLogPrefix, "g_stChannelInfo.channel_number=%d != g_stChannelInfo.channel_launcher=%d",
                      g_stChannelInfo.channel_number, g_stChannelInfo.channel_launcher);
        if (!m_bMessagePlaying) m_bStartHidden = false;
        return true;
    };
    auto startFailed = [this]() {
        m_nCmdIndex = -2;
        writeDebugLog(g_szLogPrefix, " : Invalid Command or Path!");
    };

    switch (m_nCmdIndex) {
    case CMD_CONNECTED:
        writeDebugLog(g_szLogPrefix, "Received - Connected");
        break;
    case CMD_DISCONNECTED:
        writeDebugLog(g_szLogPrefix, "Received - Disconnected");
        break;
    case CMD_STARTSCHD:
    case CMD_STARTCNVS: {
        if (forOtherChannel()) break;
        bool schedule = m_nCmdIndex == CMD_STARTSCHD;
        g_bReceiveCanvas = true;
        BuildDisplayTable();
        MoveToChannelDisplay();
        if (!(schedule ? StartSchd(path) : StartCnvs(path))) {
            startFailed();
        } else if (schedule) {
            writeDebugLog(g_szLogPrefix, "Received - StartSchd");
        } else {
            writeDebugLog(g_szLogPrefix, "Received - StartCnvs");
            SyncInfo.bSyncPlay = 0;
        }
        break;
    }
    case CMD_STOPSCHD:
        g_bReceiveCanvas = false;
        BuildDisplayTable();
        MoveToChannelDisplay();
        StopSchd();
        writeDebugLog(g_szLogPrefix, "Received - StopSchd");
        break;
    case CMD_STARTMSG:
        BuildDisplayTable();
        MoveToChannelDisplay();
        if (StartMsg(path)) writeDebugLog(g_szLogPrefix, "Received - StartMsg");
        else startFailed();
        break;
    case CMD_STOPMSG:
        StopMsg();
        if (m_bLastCanvasHasTouch) sendCopyDataMSGtoCM("RqAnySched", m_unLaunChNumber);
        writeDebugLog(g_szLogPrefix, "Received - StopMsg");
        break;
    case CMD_CLOSEPLAYER:
        g_bReceiveCanvas = false;
        ClosePlayer();
        writeDebugLog(g_szLogPrefix, "Received - ClosePlayer");
        break;
    case CMD_IMON:
    case CMD_WIZARDON:
        g_bSetupShown = true;
        BringWindowToFront(kPlayerMenu);
        break;
    case CMD_IMOFF:
    case CMD_WIZARDOFF:
        g_bSetupShown = false;
        break;
    case CMD_LISTON:
        BringWindowToFront(kUsbList);
        break;
    case CMD_ESCAPECMD: {
        int64_t now = monotonicMs();
        int64_t sinceLast = now - g_dwLastUserExit;
        writeDebugLog(g_szLogPrefix, "EscapeCmd, g_bMaster=%d, g_bPlstHost=%d, USEREXITTickDiff=%d", g_bMaster,
                      g_bPlstHost, static_cast<int>(std::min<int64_t>(sinceLast, INT32_MAX)));
        if ((g_bMaster || g_bPlstHost) && sinceLast > kUserExitRepeatMs) OnSyncMsg(1);
        g_dwLastUserExit = now;
        OnCancel();
        g_bESCNotif = false;
        g_bReceiveCanvas = false;
        writeDebugLog(g_szLogPrefix, "g_bESCNotif = FALSE;");
        if (g_bSync || g_bPlstSync) OnSyncMsg(5);
        break;
    }
    case CMD_TERMINATE:
        writeDebugLog(g_szLogPrefix, "Terminate");
        ExitPlayer(1);
        break;
    default:
        break;
    }
}

void CPainter::HandleNotifyMsg(const std::string& text) {
    std::string argument;
    switch (findNotifyKeyword(text, argument)) {
    case NOTIFY_QJINITIALIZED:
        SetTimer(TMID_SHOWWIZARD, 1000);
        BringWindowToFront(kPlayerMenu);
        break;
    case NOTIFY_CAPTUREOVERLAY:
        StartCapture();
        break;
    case NOTIFY_ESCAPEKEY:
        g_bESCNotif = true;
        postEscapeKey();
        break;
    default:
        break;
    }
}

void CPainter::OnTimer(unsigned id) {
    switch (id) {
    case TMID_SHOWWIZARD:
        // Asked again every second until the channel manager has taken it.
        if (sendCopyDataMSGtoCM("CHANNEL|ShowWizard", m_unLaunChNumber)) {
            KillTimer(TMID_SHOWWIZARD);
            BringWindowToFront(kPlayerMenu);
        }
        break;
    case TMID_ANYSCHED:
        KillTimer(TMID_ANYSCHED);
        if (!g_bReceiveCanvas) sendCopyDataMSGtoCM("RqAnySched", m_unLaunChNumber);
        break;
    case TMID_SCHDSTART:
        OnScheduleStartTimer();
        break;
    case TMID_SCHD:
        SetTimerScheduleEnd();
        break;
    case TMID_CLOSEALL:
        OnCloseAllTimer();
        break;
    case TMID_RELOADSCHD:
        OnForceCloseTimer();
        break;
    case TMID_STARTSCHD:
        OnStartSchdTimer();
        break;
    case TMID_F6:
    case TMID_F11:
    case TMID_F12:
    case TMID_ESCAPE:
        OnHotKeyTimer(id);
        break;
    case TMID_CANCEL:
        OnCancel();
        break;
    case TMID_RESTARTALL:
        KillTimer(TMID_RESTARTALL);
        sendCopyDataMSGtoCM("RqRestartAllVitrel", m_unLaunChNumber);
        writeDebugLog(g_szLogPrefix, "RepeatCanvas() sendCopyDataMSGtoCM(RqRestartAllVitrel, m_unLaunChNumber);");
        break;
    default:
        break;
    }
}

int64_t CPainter::OnSyncMsg(uint64_t wParam) {
    static const char* const kTexts[] = {"SyncMsg|Exitabn", "SyncMsg|Exituser", "SyncMsg|Disconnect",
                                         "SyncMsg|SlaveCntTOut", "SyncMsg|SyncStart", "SyncMsg|SyncStop"};
    if (wParam < std::size(kTexts)) {
        SendMsgToFlex(kTexts[wParam]);
        writeDebugLog(g_szLogPrefix, "SendMsgToFlex(%s);", kTexts[wParam]);
    }
    return 1;
}

bool CPainter::sendCopyDataMSGtoCM(const std::string& text, unsigned channel) {
    std::string message(Utf8HeadBytes(text, kTextBytes));
    if (!m_window->SendCopyData(kChannelManager, channel, message)) {
        writeDebugLog(g_szLogPrefix, "[ERROR] Channel_%d Can't send WM_COPYDATA to Channel Manager = %s",
                      static_cast<int>(channel), message.c_str());
        return false;
    }
    writeDebugLog(g_szLogPrefix, "[ %s] CopyDataMsg: %s", kChannelManager, message.c_str());
    return true;
}

int CPainter::SendMsgToFlex(const std::string& text) {
    sendCopyDataMSGtoCM("CHANNEL|" + text, m_unLaunChNumber);
    return 1;
}

int CPainter::SendReplyToCM(const std::string& reply) {
    sendCopyDataMSGtoCM("CHANNEL|" + reply + "\n", m_unLaunChNumber);
    return 1;
}

bool CPainter::SendLogToFlex(int kind, const std::array<std::string, 5>& fields) {
    auto line = BuildStatusLine(kind, fields, time(nullptr), g_nPathChannel, m_strChannelForStatus);
    if (!line) {
        writeDebugLog(g_szLogPrefix, "Not supported type in notification");
        return false;
    }
    SendMsgToFlex(*line);
    writeDebugLog(g_szLogPrefix, "[Lumora] : SendLogToFlex: %s", line->c_str());
    return true;
}

bool CPainter::sendCopyDataMSGtoHalvex(uint64_t dwData, const std::string& text) {
    if (!m_window->SendCopyData(kAgentWindow, dwData, text)) {
        writeDebugLog(g_szLogPrefix, "Can't send WM_COPYDATA");
        return false;
    }
    return true;
}

bool CPainter::BringWindowToFront(const std::string& title) {
    // A window found by title is told to activate itself (WM_ACTIVATE, WA_ACTIVE), posted.
    bool found = m_window->Post(title, WM_ACTIVATE, WA_ACTIVE, 0);
    writeDebugLog(g_szLogPrefix, found ? "%s found!!" : "%s is not found!!", title.c_str());
    return found;
}

void CPainter::SetTimer(unsigned id, unsigned milliseconds) { m_window->SetTimer(id, milliseconds); }

void CPainter::KillTimer(unsigned id) { m_window->KillTimer(id); }

bool CPainter::PreTranslateMessage(unsigned msg, uint64_t wParam, int64_t lParam) {
    (void)lParam;
    switch (msg) {
    case WM_WATCHDOGWND:
        m_hWatchDogWnd = wParam;
        return true;
    case WM_CNVSLOOP:
        writeDebugLog(g_szLogPrefix, "CPainter pMsg->message == WM_CNVSLOOP");
        OnCanvasLoop();
        return true;
    case WM_HEARTBEAT:
        m_dwHBMOV = monotonicMs();
        return true;
    case WM_RQANYSCHEDALL:
        sendCopyDataMSGtoCM("RqAnySchedAll", m_unLaunChNumber);
        return true;
    case WM_RESETSCHDD:
        if (m_outSchd.Type == SCHD_PLAYNOW && m_outSchd.duration && m_bScheduled && m_bPlaying) {
            writeDebugLog(g_szLogPrefix, "WM_RESETSCHDD : SetTimer(m_schdTimer, m_outSchd.duration %d)",
                          static_cast<int>(m_outSchd.duration));
            ArmScheduleEnd(m_outSchd.duration, "SetTimer(m_schdTimer, m_outSchd.duration %dH:%dM:%dS)");
        }
        return true;
    case WM_STOPPLAY:
        writeDebugLog(g_szLogPrefix, "Start WM_STOPPLAY");
        if (g_bSync && !g_bESCNotif) {
            KillTimer(TMID_SCHD);
            SetTimerScheduleEnd();
        }
        return true;
    default:
        break;
    }
    // The accelerator table: Escape without a modifier is the cancel command.
    if (msg == platform::WM_KEYDOWN && wParam == VK_ESCAPE) {
        OnCancel();
        return true;
    }
    return false;
}

void CPainter::postEscapeKey() { m_window->PostToSelf(platform::WM_KEYDOWN, VK_ESCAPE, 0); }

// --- Main window: standby screen, cursor, cancel, exit. ---

namespace {
constexpr unsigned kCloseAllMs = 200;
constexpr unsigned kForceCloseMs = 100;
constexpr unsigned kStartSchdMs = 100;
constexpr unsigned kHotKeyMs = 100;
constexpr unsigned kCancelMs = 1000;
constexpr unsigned kRestartAllMs = 500;
constexpr int64_t kMaxTimerSliceMs = 2147483647;
constexpr int64_t kExpiredNoticeWindowMs = 10000;
constexpr unsigned kExpiredNoticeMs = 5000;
constexpr int64_t kLongRunMs = 14400000;
constexpr int64_t kEndedGraceSeconds = 3;

int64_t utcNowMs() { return g_get_real_time() / 1000; }

const char* const kNull = "null";
}  // namespace

int CPainter::ShowStandbyLogo() {
    m_window->ReleaseLastFrame();
    if (m_bLogoShown) return 0;
    MoveToChannelDisplay();
    // The logo is Flash content; without the Flash engine the standby screen is the black window.
    if (m_setup.logoEnable) writeDebugLog(g_szLogPrefix, "The standby logo needs the Flash engine: black standby screen");
    ShowMouseCursor(false);
    g_bBlockMouse = !m_setup.mouseEnable;
    ShowPlayerWindow();
    m_bLogoShown = true;
    return 1;
}

int CPainter::HideStandbyLogo() {
    if (!m_bLogoShown) return 0;
    m_bLogoShown = false;
    return 1;
}

void CPainter::ShowPlayerWindow() { m_window->Show(); }

void CPainter::ShowMouseCursor(bool show) { m_window->SetCursorVisible(m_setup.mouseEnable || show); }

void CPainter::OnCancel() {
    KillTimer(TMID_CANCEL);
    if (Escape(true)) m_bKeepIdle = true;
    StopMsg();
    HideStandbyLogo();
    if (m_window->IsVisible()) m_window->Hide();
    g_bBlockMouse = false;
    ShowMouseCursor(true);
}

void CPainter::OnCommand(unsigned id) {
    switch (id) {
    case IDOK:
        m_window->Hide();
        break;
    case IDCANCEL:
        OnCancel();
        break;
    case ID_SHOWSETUP:
        if (!g_bSetupShown) SendMsgToFlex("ShowSetup");
        break;
    case ID_ANYSCHEDULE:
        SendMsgToFlex("AnySchedule");
        break;
    case ID_APP_EXIT:
        ExitPlayer(1);
        break;
    default:
        break;
    }
}

void CPainter::OnDestroy() {
    Escape(false);
    HideStandbyLogo();
    if (m_pCnvs) m_zones->DestroyZones(*m_pCnvs, true);
    FreeCanvas();
    m_window->Quit(1);
}

void CPainter::ExitPlayer(int exitCode) {
    writeDebugLog(g_szLogPrefix, "CPainter::ExitPlayer %d", exitCode);
    g_bESCNotif = false;
    Escape(false);
    StopMsg();
    HideStandbyLogo();
    // The zones go with the window that holds them.
    if (m_pCnvs) m_zones->DestroyZones(*m_pCnvs, true);
    FreeCanvas();
    m_window->Destroy();
    // Sent: the watchdog reports the close on its own thread while this one waits.
    if (!m_hWatchDogWnd ||
        !platform::MessageLoop::sendMessage(m_hWatchDogWnd, platform::Message::of(WM_WDCLOSE)).has_value()) {
        // Said once: nothing more goes to the launcher afterwards.
        static bool closedSent = false;
        if (!closedSent) {
            if (platform::RemoteWindow::post(CWatchDog::kLauncher,
                                             platform::Message::of(WM_PLAYERCLOSED,
                                                                   33 + g_stChannelInfo.channel_launcher, monotonicMs())))
                closedSent = true;
            else
                writeDebugLog(g_szLogPrefix, "Can't find my launcher!");
        }
    }
    m_window->Quit(exitCode);
}

// --- Hot keys. ---

void CPainter::OnKeyHook(unsigned virtualKey) {
    if (m_nKeyTimer) return;
    unsigned id = 0;
    switch (virtualKey) {
    case VK_ESCAPE: id = TMID_ESCAPE; break;
    case VK_F6: id = TMID_F6; break;
    case VK_F11: id = TMID_F11; break;
    case VK_F12: id = TMID_F12; break;
    default: return;
    }
    SetTimer(id, kHotKeyMs);
    m_nKeyTimer = id;
}

void CPainter::OnHotKeyTimer(unsigned id) {
    KillTimer(id);
    m_nKeyTimer = 0;
    auto syncEscape = [this](const char* timerName) {
        writeDebugLog(g_szLogPrefix, "SyncInfo.bSyncPlay=%d", SyncInfo.bSyncPlay);
        writeDebugLog(g_szLogPrefix, "%s", timerName);
        if (!SyncInfo.bSyncPlay) return;
        g_bESCNotif = true;
        bisVideoPlayStart = false;
        sendEscapekeytoCP();
        writeDebugLog(g_szLogPrefix, "sendEscapekeytoCP()");
        sendCopyDataMSGtoCM("Escapekey", m_unLaunChNumber);
        writeDebugLog(g_szLogPrefix, "sendCopyDataMSGtoCM(Escapekey)");
        if (g_bSync) SetTimer(TMID_CANCEL, kCancelMs);
        postEscapeKey();
    };
    switch (id) {
    case TMID_F6:
        if (g_bSetupShown) {
            SendMsgToFlex("HideSetup");
            break;
        }
        SendMsgToFlex("ShowSetup");
        syncEscape("TMID_F6");
        break;
    case TMID_F11:
        SendMsgToFlex("YellowKeyOn");
        syncEscape("TMID_F11");
        break;
    case TMID_F12:
        SendMsgToFlex("BlueKeyOn");
        syncEscape("TMID_F12");
        break;
    case TMID_ESCAPE:
        g_bESCNotif = true;
        sendEscapekeytoCP();
        writeDebugLog(g_szLogPrefix, "sendEscapekeytoCP()");
        if (g_bSync) {
            sendCopyDataMSGtoCM("Escapekey", m_unLaunChNumber);
            writeDebugLog(g_szLogPrefix, "sendCopyDataMSGtoCM(Escapekey)");
            SetTimer(TMID_CANCEL, kCancelMs);
        } else {
            OnCancel();
        }
        break;
    default:
        break;
    }
}

void CPainter::sendEscapekeytoCP() {
    // Up to 5 looks for each of the four players, 200 ms apart: a worker, so the loop goes on.
    if (m_escapeRelay.joinable()) {
        if (!m_escapeRelayDone) {
            writeDebugLog(g_szLogPrefix, "sendEscapekeytoCP: the previous relay is still running");
            return;
        }
        m_escapeRelay.join();
    }
    m_escapeRelayDone = false;
    int own = g_stChannelInfo.channel_launcher;
    m_escapeRelay = std::thread([this, own] {
        for (int channel = 1; channel <= 4; ++channel) {
            std::string title = "ChPlayer_ch0" + std::to_string(channel);
            for (int attempt = 0; attempt < 5; ++attempt) {
                bool found = platform::RemoteWindow::find(title);
                if (found) {
                    if (channel != own)
                        platform::RemoteWindow::post(title, platform::Message::of(platform::WM_KEYDOWN, VK_ESCAPE, 0));
                    writeDebugLog(g_szLogPrefix, "[Sync] ::PostMessage(%s, WM_KEYDOWN,VK_ESCAPE,0);", title.c_str());
                }
                else
                    writeDebugLog(g_szLogPrefix,
                                  "[ERROR] sendEscapekeytoCP: Can't send sendESCAPEMSGtoCP to Channel Player = %s",
                                  title.c_str());
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (found) break;
            }
        }
        m_escapeRelayDone = true;
    });
}

// --- Schedule running. ---

std::array<std::string, 5> CPainter::StatusFields() const {
    std::string canvasIdx = m_pCnvs ? m_pCnvs->Idx : "", canvasName = m_pCnvs ? m_pCnvs->Name : "";
    if (m_bDirectCanvas) return {"0", "ExportedSchedule", canvasIdx, canvasName, "Canvas"};
    std::string name = m_outSchd.Type == SCHD_EXPORT ? "ExportedSchedule" : m_outSchd.Name;
    return {m_outSchd.Idx, name, canvasIdx, canvasName, m_outSchd.CanvasType};
}

void CPainter::SendStatus(int kind) { SendLogToFlex(kind, StatusFields()); }

int64_t CPainter::StartWaitMs(uint64_t localStart, int64_t utcNowMs) {
    time_t nowSeconds = static_cast<time_t>(utcNowMs / 1000);
    int64_t startUtcMs = (static_cast<int64_t>(localStart) + GetTimeZoneBias(nowSeconds)) * 1000;
    return startUtcMs - utcNowMs;
}

bool CPainter::FirstUnexpired(CScheduler& scheduler, stOutSchd& out, int64_t utcNowSeconds) {
    for (int guard = 0; guard < 100000; ++guard) {
        if (scheduler.GetNextSchedule(&out, true)) return true;
        if (out.Type == SCHD_PLAYNOW || out.Type == SCHD_MESSAGE) return false;
        int64_t bias = GetTimeZoneBias(static_cast<time_t>(utcNowSeconds));
        if (static_cast<int64_t>(out.schdStartTime) + out.duration + bias + kEndedGraceSeconds > utcNowSeconds)
            return false;
    }
    return true;
}

bool CPainter::ReadSchedule() {
    if (!m_scheduler->SetScheduleXML(m_strRecvPath, m_strMediaDir)) {
        writeDebugLog(g_szLogPrefix, "SetScheduleXML Error");
        SendReplyToCM("GotProblem|E001");
        m_bScheduled = false;
        return false;
    }
    return true;
}

bool CPainter::StartSchd(const std::string& path) {
    int channel = g_stChannelInfo.channel_number;
    if (channel >= 0 && channel < static_cast<int>(m_dwRecvTick.size())) m_dwRecvTick[channel] = monotonicMs();
    m_dwLastSchdRecv = monotonicMs();
    if (Escape(false)) m_bKeepIdle = true;
    if (path.empty()) return false;
    ++m_nPendingStart;
    m_strRecvPath = path;
    if (m_bPlaying) {
        SetTimer(TMID_STARTSCHD, kStartSchdMs);
        return true;
    }
    if (m_nPendingStart > 0) --m_nPendingStart;
    // Nothing closes before this start, so nothing may keep it idle afterwards.
    m_bKeepIdle = false;
    if (!ReadSchedule()) return false;
    StartNextSchedule();
    return true;
}

bool CPainter::StartCnvs(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    m_strFileDir = slash == std::string::npos ? "" : path.substr(0, slash);
    size_t dot = file.rfind('.');
    std::string extension = dot == std::string::npos ? "" : file.substr(dot);
    if (extension == ".sce") {
        m_bDirectFile = false;
    } else if (extension == ".cpls") {
        m_bDirectFile = m_bDirectPlaylist = true;
    } else if (extension == ".cts") {
        m_bDirectFile = true;
        m_bDirectPlaylist = false;
    } else {
        writeDebugLog(g_szLogPrefix, "Not supported format!!");
        return false;
    }
    m_strRecvPath = path;
    if (Escape(false)) m_bKeepIdle = true;
    KillTimer(TMID_SCHDSTART);
    m_nSchdStartTimer = 0;
    SetTimer(TMID_STARTSCHD, kStartSchdMs);
    return true;
}

void CPainter::OnStartSchdTimer() {
    if (m_bPlaying) return;
    KillTimer(TMID_STARTSCHD);
    if (m_bDirectFile) {
        // Playlists and canvas files started directly are played by the playlist runner.
        writeDebugLog(g_szLogPrefix, "Playing %s directly is not supported by this player", m_strRecvPath.c_str());
        m_nPendingStart = 0;
        ShowStandbyLogo();
        m_bDirectFile = false;
        return;
    }
    if (m_nPendingStart > 0) --m_nPendingStart;
    if (!ReadSchedule()) {
        m_strRecvPath.clear();
        m_nPendingStart = 0;
        return;
    }
    writeDebugLog(g_szLogPrefix, " : StartSchedule!!");
    StartNextSchedule();
}

int CPainter::StartNextSchedule() {
    ShowMouseCursor(false);
    g_bBlockMouse = !m_setup.mouseEnable;
    int lastType = m_outSchd.Type;
    if (FirstUnexpired(*m_scheduler, m_outSchd, utcNowMs() / 1000)) {
        if (!m_bMessagePlaying) ShowStandbyLogo();
        writeDebugLog(g_szLogPrefix, " : Fail to get the first schedule!");
        if (lastType != SCHD_PLAYNOW && m_dwLastSchdRecv >= 0 &&
            monotonicMs() - m_dwLastSchdRecv < kExpiredNoticeWindowMs)
            m_window->ShowTimedNotice("Expired Schedule", "Vitrel", kExpiredNoticeMs);
        g_bReceiveCanvas = false;
        m_bScheduled = false;
        m_strRecvPath.clear();
        m_nPendingStart = 0;
        return 0;
    }
    if (m_outSchd.CanvasType == "PlayList") {
        m_bPlaylistEntry = true;
        writeDebugLog(g_szLogPrefix, "Playlist entries are played by the playlist runner: %s",
                      m_outSchd.CanvasPath.c_str());
        if (!m_bMessagePlaying) ShowStandbyLogo();
    } else {
        m_bPlaylistEntry = false;
        StartScheduleCanvas(m_outSchd.CanvasPath);
    }
    m_bDirectPlaylist = false;
    return 1;
}

namespace {
std::string formatLocal(uint64_t localSeconds, const char* format) {
    time_t t = static_cast<time_t>(localSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64] = {};
    strftime(text, sizeof text, format, &tm);
    return text;
}
}  // namespace

bool CPainter::StartScheduleCanvas(const std::string& canvasPath) {
    m_nRepeat = 0;
    KillTimer(TMID_SCHDSTART);
    m_nSchdStartTimer = 0;
    if (m_pCnvs) {
        m_zones->DestroyZones(*m_pCnvs, true);
        FreeCanvas();
    }
    if (!m_canvasReader) return false;
    // Read on the reader's worker; the start goes on in OnCanvasRead.
    m_canvasReader->Read(canvasPath, m_strMediaDir,
                         [this](std::unique_ptr<stCnvs> canvas) { OnCanvasRead(std::move(canvas)); });
    return true;
}

void CPainter::OnCanvasRead(std::unique_ptr<stCnvs> canvas) {
    // Whatever follows, the frame held from the canvas before goes when this returns: the new
    // zones are shown by then, or the standby screen is.
    struct ReleaseAtEnd {
        PainterWindow& window;
        ~ReleaseAtEnd() { window.ReleaseLastFrame(); }
    } releaseAtEnd{*m_window};
    if (!canvas) {
        if (!m_bMessagePlaying) ShowStandbyLogo();
        writeDebugLog(g_szLogPrefix, " : Fail to read the canvas xml!");
        m_bScheduled = false;
        m_strRecvPath.clear();
        m_nPendingStart = 0;
        return;
    }
    m_pCnvs = std::move(canvas);
    writeDebugLog(g_szLogPrefix, "succeed to read canvas XML");
    int64_t nowMs = utcNowMs();
    uint64_t start = m_outSchd.schdStartTime;
    writeDebugLog(g_szLogPrefix, "The beginning time --> %s", formatLocal(start, "%Y/%m/%d(%a), %H:%M:%S").c_str());
    writeDebugLog(g_szLogPrefix, "The duration --> %u day(s) %s", m_outSchd.duration / 86400,
                  formatLocal(m_outSchd.duration % 86400, "%H:%M:%S").c_str());
    writeDebugLog(g_szLogPrefix, "The current time --> %s",
                  formatLocal(static_cast<uint64_t>(nowMs / 1000 - GetTimeZoneBias(nowMs / 1000)),
                              "%Y/%m/%d(%a), %H:%M:%S").c_str());

    switch (m_outSchd.Type) {
    case SCHD_NORMAL:
    case SCHD_EXPORT: {
        m_bScheduled = true;
        if (StartWaitMs(start, nowMs) > 0) {
            if (!m_bMessagePlaying) ShowStandbyLogo();
            m_nSchdStartTimer = 1;
            ArmStartWait();
            return;
        }
        if (!StartEntryPlay()) return;
        if (m_nPendingStart == 0) SendStatus(STATUS_SCHDSTARTED);
        else m_nPendingStart = 0;  // this start was the one still counted; later ones report again
        int64_t remaining = static_cast<int64_t>(start) + m_outSchd.duration + GetTimeZoneBias(nowMs / 1000) - nowMs / 1000;
        if (remaining <= 0) {
            // Taken within the grace after its end: it ends now instead of playing on without end.
            m_nRepeat = 0;
            m_nEntrySeconds = 0;
            ArmScheduleEnd(0, "SetTimer(m_schdTimer, modTime %dH:%dM:%dS)");
        } else {
            if (m_pCnvs->Duration == 0) {
                writeDebugLog(g_szLogPrefix, "No canvas duration!!");
                m_nRepeat = -1;
            } else {
                m_nRepeat = static_cast<int>(std::min<int64_t>(remaining / m_pCnvs->Duration, INT32_MAX));
                if (m_nRepeat == 0) ArmScheduleEnd(remaining, "SetTimer(m_schdTimer, modTime %dH:%dM:%dS)");
            }
            m_nEntrySeconds = remaining;
        }
        writeDebugLog(g_szLogPrefix, "Canvas Repeat Count: %u", static_cast<unsigned>(m_nRepeat));
        return;
    }
    case SCHD_PLAYNOW:
        m_bScheduled = true;
        if (!StartEntryPlay()) return;
        if (m_nPendingStart == 0) {
            SendStatus(STATUS_SCHDSTARTED);
            m_strRecvPath.clear();
        } else {
            m_nPendingStart = 0;
        }
        SetEntryRepeat(" : No canvas duration!!", " : No schedule duration!!", "Canvas repeat count: %u");
        return;
    default:
        if (!m_bMessagePlaying) ShowStandbyLogo();
        m_strRecvPath.clear();
        return;
    }
}

// The repeat count of an entry that plays for its whole duration from now.
void CPainter::SetEntryRepeat(const char* noCanvasDuration, const char* noDuration, const char* countFormat) {
    if (m_outSchd.duration) {
        if (m_pCnvs->Duration == 0) {
            writeDebugLog(g_szLogPrefix, "%s", noCanvasDuration);
            m_nRepeat = -1;
        } else {
            m_nRepeat = static_cast<int>(m_outSchd.duration / m_pCnvs->Duration);
            if (m_nRepeat == 0)
                ArmScheduleEnd(m_outSchd.duration, "SetTimer(m_schdTimer, m_outSchd.duration %dH:%dM:%dS)");
        }
    } else {
        writeDebugLog(g_szLogPrefix, "%s", noDuration);
        m_nRepeat = -1;
    }
    writeDebugLog(g_szLogPrefix, countFormat, m_nRepeat);
    m_nEntrySeconds = m_outSchd.duration;
}

bool CPainter::StartEntryPlay() {
    HideStandbyLogo();
    ShowPlayerWindow();
    if (!Prepare(m_pCnvs.get())) {
        // What the preparation made goes at once; nothing waits for the next stop.
        m_zones->CloseAll();
        m_zones->DestroyZones(*m_pCnvs, true);
        FreeCanvas();
        m_bScheduled = false;
        m_nPendingStart = 0;
        if (!m_bMessagePlaying) ShowStandbyLogo();
        return false;
    }
    m_dwCanvasStart = monotonicMs();
    PlayAll();
    return true;
}

void CPainter::ArmStartWait() {
    // 64-bit milliseconds from the clock each time, armed in slices a window timer can hold.
    int64_t wait = StartWaitMs(m_outSchd.schdStartTime, utcNowMs());
    SetTimer(TMID_SCHDSTART, static_cast<unsigned>(std::clamp<int64_t>(wait, 1, kMaxTimerSliceMs)));
}

void CPainter::OnScheduleStartTimer() {
    if (!m_nSchdStartTimer || !m_pCnvs) {
        KillTimer(TMID_SCHDSTART);
        return;
    }
    if (StartWaitMs(m_outSchd.schdStartTime, utcNowMs()) > 0) {
        ArmStartWait();
        return;
    }
    KillTimer(TMID_SCHDSTART);
    m_nSchdStartTimer = 0;
    if (!StartEntryPlay()) return;
    SendStatus(STATUS_SCHDSTARTED);
    m_nPendingStart = 0;
    SetEntryRepeat(" : No canvas duration!!", " : No schedule duration!!", " : Canvas repeat count: %d");
}

void CPainter::ArmScheduleEnd(int64_t seconds, const char* logFormat) {
    int64_t ms = std::max<int64_t>(seconds, 0) * 1000;
    m_schdEndAt = monotonicMs() + ms;
    m_schdTimer = TMID_SCHD;
    SetTimer(TMID_SCHD, static_cast<unsigned>(std::clamp<int64_t>(ms, 1, kMaxTimerSliceMs)));
    writeDebugLog(g_szLogPrefix, logFormat, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
}

void CPainter::SetTimerScheduleEnd() {
    int64_t left = m_schdEndAt - monotonicMs();
    if (m_schdTimer && left > 0) {
        // A duration longer than one timer slice: the rest.
        SetTimer(TMID_SCHD, static_cast<unsigned>(std::min<int64_t>(left, kMaxTimerSliceMs)));
        return;
    }
    writeDebugLog(g_szLogPrefix, "SetTimerScheduleEnd()");
    g_bReceiveCanvas = false;
    KillTimer(TMID_SCHD);
    m_schdTimer = 0;
    if (!m_pCnvs || !m_bPlaying || m_bZonesClosed) return;
    SendStatus(STATUS_SCHDENDED);
    m_window->HoldLastFrame();
    StopAll();
    CloseAll();
    SetTimer(TMID_CLOSEALL, kCloseAllMs);
}

int CPainter::Escape(bool user) {
    writeDebugLog(g_szLogPrefix, "Escape(%d)", user ? 1 : 0);
    writeDebugLog(g_szLogPrefix, "m_bPlaying=%d, m_bClosing=%d", m_bPlaying, m_bClosing);
    if (m_canvasReader && m_canvasReader->Pending()) {
        // A canvas still being read is not started any more; nothing of it is on screen yet.
        m_canvasReader->Cancel();
        m_bScheduled = false;
        m_window->ReleaseLastFrame();
    }
    if (m_nSchdStartTimer) {
        // An entry waiting for its start is dropped with its canvas.
        KillTimer(TMID_SCHDSTART);
        m_nSchdStartTimer = 0;
        FreeCanvas();
    }
    // Zones already closed and waiting to be destroyed count as stopped.
    if (!m_bPlaying || m_bClosing || m_bZonesClosed) {
        if (m_bStopRequested) {
            SendLogToFlex(STATUS_SCHDENDEDBYSTOP, {kNull, kNull, kNull, kNull, kNull});
            m_bStopRequested = false;
            return 1;
        }
        return 0;
    }
    if (m_bStopRequested) {
        SendStatus(STATUS_SCHDENDEDBYSTOP);
        m_bStopRequested = false;
    } else if (user) {
        if (g_bSync || g_bPlstSync) g_bESCNotif = true;
        SendStatus(STATUS_ESCKEYON);
    } else {
        SendStatus(STATUS_SCHDENDED);
    }
    KillTimer(TMID_SCHD);
    m_schdTimer = 0;
    writeDebugLog(g_szLogPrefix, "[ESCAPE] StopAll(), CloseAll()");
    StopAll();
    CloseAll();
    SetTimer(TMID_CLOSEALL, kCloseAllMs);
    return 1;
}

int CPainter::StopSchd() {
    m_bStopRequested = true;
    if (!Escape(false)) return 1;
    m_bKeepIdle = true;
    if (m_bMessagePlaying) return 1;
    if (m_setup.startHidden) m_setup.startHidden = false;
    else ShowStandbyLogo();
    return 1;
}

int CPainter::ClosePlayer() {
    if (Escape(false)) m_bKeepIdle = true;
    StopMsg();
    HideStandbyLogo();
    if (m_window->IsVisible()) m_window->Hide();
    g_bBlockMouse = false;
    ShowMouseCursor(true);
    return 1;
}

bool CPainter::StartMsg(const std::string& path) {
    writeDebugLog(g_szLogPrefix, "CPainter::StartMsg %s", path.c_str());
    return true;
}

void CPainter::StopMsg() {}

void CPainter::StartCapture() { writeDebugLog(g_szLogPrefix, "CPainter::StartCapture"); }

// --- Canvas preparation and lifecycle. ---

int CPainter::Prepare(stCnvs* canvas) {
    writeDebugLog(g_szLogPrefix, "Prepare( pstCnvs pCnvs ) Start");
    if (!canvas) return 0;
    if (g_bSync) OnSyncMsg(4);
    ZoneRect display = DisplayRect();
    if (canvas->n3DMode != 0) {
        const char* text = canvas->n3DMode == 2 ? "3Don TD RL"
                           : canvas->n3DMode == 3 ? "3Don SS LR"
                           : canvas->n3DMode == 4 ? "3Don SS RL"
                                                  : "3Don TD LR";
        sendCopyDataMSGtoHalvex(kAgentData, text);
        m_b3DSent = true;
    }
    if (canvas->nTouchMode != 0) {
        g_bBlockMouse = false;
        if (canvas->nTouchMode == 2) ShowMouseCursor(true);
    }
    CanvasScale scale(display.left, display.top, display.width, display.height);
    TriggerElection election;
    m_zones->Begin(canvas->ptrRegion.size());
    m_bBgPhoto = false;
    for (size_t i = 0; i < canvas->ptrRegion.size(); ++i) {
        stRegion& region = canvas->ptrRegion[i];
        if (region.type == ZONE_WINDOW) {
            if (i != 0) {
                writeDebugLog(g_szLogPrefix, "The first thing should be a background!");
                return 0;
            }
            scale.TakeBackground(region);
            if (!region.ptrContent.empty()) m_bBgPhoto = true;
        }
        if (m_zones->Create(i, region, scale.Map(region), display, scale.scale()) == CanvasZones::Made::Failed)
            return 0;
        election.Consider(static_cast<uint8_t>(i), region, m_nTrigger);
    }
    m_bClosing = false;
    writeDebugLog(g_szLogPrefix, "Prepare( pstCnvs pCnvs ) m_bClosing = FALSE;");
    writeDebugLog(g_szLogPrefix, "Prepare( pstCnvs pCnvs ) return TRUE");
    return 1;
}

bool CPainter::PlayAll() {
    if (!m_pCnvs) return true;
    m_zones->PlayAll(*m_pCnvs, m_nTrigger);
    m_bPlaying = true;
    m_bZonesClosed = false;
    return true;
}

void CPainter::StopAll() {
    m_zones->StopAll();
    m_bClosing = false;
}

int CPainter::CloseAll() {
    writeDebugLog(g_szLogPrefix, "CPainter::CloseAll(pstCnvs pCnvs) Start");
    m_bClosing = true;
    if (m_pCnvs && m_pCnvs->n3DMode != 0 && m_b3DSent) {
        sendCopyDataMSGtoHalvex(kAgentData, "3Doff");
        m_b3DSent = false;
    }
    if (m_pCnvs && m_pCnvs->nTouchMode != 0) {
        g_bBlockMouse = !m_setup.mouseEnable;
        ShowMouseCursor(false);
    }
    m_zones->CloseAll();
    m_bZonesClosed = true;
    m_bClosing = false;
    return 1;
}

void CPainter::ReleaseCanvasFiles(const stCnvs& canvas) {
    for (const stRegion& region : canvas.ptrRegion) {
        // The reader's screen-sized copies go; the customer's pictures stay.
        if (region.type == ZONE_PHOTO) ScaledCopies::remove(region);
        PackageFolderLocks::release(&region);
    }
}

void CPainter::FreeCanvas() {
    if (!m_pCnvs) return;
    ReleaseCanvasFiles(*m_pCnvs);
    // A canvas being read holds its own folders.
    if (!m_bMessagePlaying && !(m_canvasReader && m_canvasReader->Pending())) PackageFolderLocks::releaseAll();
    m_pCnvs.reset();
}

void CPainter::OnCloseAllTimer() {
    KillTimer(TMID_CLOSEALL);
    if (!m_pCnvs) {
        AfterZonesClosed();
        ReleaseLastFrameUnlessReading();
        return;
    }
    if (g_bSync) OnSyncMsg(5);
    if (!m_zones->DestroyZones(*m_pCnvs, false)) {
        SetTimer(TMID_RELOADSCHD, kForceCloseMs);
        return;
    }
    FreeCanvas();
    AfterZonesClosed();
    ReleaseLastFrameUnlessReading();
}

void CPainter::OnForceCloseTimer() {
    KillTimer(TMID_RELOADSCHD);
    if (m_pCnvs) m_zones->DestroyZones(*m_pCnvs, true);
    FreeCanvas();
    AfterZonesClosed();
    ReleaseLastFrameUnlessReading();
}

void CPainter::ReleaseLastFrameUnlessReading() {
    // The next canvas being read lets go of the last frame once it is on screen (OnCanvasRead).
    if (!m_canvasReader || !m_canvasReader->Pending()) m_window->ReleaseLastFrame();
}

void CPainter::AfterZonesClosed() {
    m_bPlaying = false;
    m_bZonesClosed = false;
    m_bClosing = false;
    m_bDirectCanvas = false;
    if (m_bKeepIdle) {
        m_bKeepIdle = false;
        return;
    }
    StartNextSchedule();
}

void CPainter::OnCanvasLoop() {
    if (!m_bPlaying || m_bZonesClosed || !m_pCnvs) return;
    if (m_bPlaylistEntry) {
        RepeatCanvas();
        return;
    }
    if (m_nRepeat == 0) return;
    if (m_nRepeat > 0) --m_nRepeat;
    writeDebugLog(g_szLogPrefix, "Canvas repeat count: %u", static_cast<unsigned>(m_nRepeat));
    int64_t pass = static_cast<int64_t>(m_pCnvs->Duration) * 1000;
    int64_t remaining = std::max<int64_t>(m_nEntrySeconds * 1000 + m_dwCanvasStart - monotonicMs(), 0);
    if (m_outSchd.duration && (remaining == 0 || remaining < pass)) m_nRepeat = 0;
    writeDebugLog(g_szLogPrefix, " : The remaining time of the schedule: %d msec",
                  static_cast<int>(std::min<int64_t>(remaining, INT32_MAX)));
    if (m_nRepeat != 0) {
        RepeatCanvas();
        return;
    }
    if (remaining > 2000 && remaining < pass) {
        RepeatCanvas();
        int64_t seconds = (remaining + 999) / 1000;
        ArmScheduleEnd(seconds, "SetTimer(m_schdTimer, compTime %dH:%dM:%dS)");
        return;
    }
    SendStatus(STATUS_SCHDENDED);
    m_window->HoldLastFrame();
    StopAll();
    CloseAll();
    SetTimer(TMID_CLOSEALL, kCloseAllMs);
}

void CPainter::RepeatCanvas() {
    writeDebugLog(g_szLogPrefix, "RepeatCanvas()");
    bool textViewer = m_zones->HasTextViewer();
    if (!g_bSync && !g_bPlstSync && ((m_bOverFullHD && m_zones->HasPhoto()) || (m_bPlaylistEntry && textViewer))) {
        writeDebugLog(g_szLogPrefix, "RepeatCanvas() g_bSync && bisOverFullHD && (m_pobjFotoPlayer[0] != NULL)");
        if (m_outSchd.duration == 0 || m_outSchd.duration > kLongRunMs) {
            if (textViewer) {
                sendCopyDataMSGtoCM("RqAnySched", m_unLaunChNumber);
                writeDebugLog(g_szLogPrefix, "RepeatCanvas() sendCopyDataMSGtoCM(RqAnySched, m_unLaunChNumber);");
                return;
            }
            if (g_stChannelInfo.channel_launcher == 1 && monotonicMs() - m_dwRecvTick[1] > kLongRunMs) {
                StopAll();
                SendStatus(STATUS_CNVSENDED);
                CloseAll();
                SetTimer(TMID_CLOSEALL, kCloseAllMs);
                SetTimer(TMID_RESTARTALL, kRestartAllMs);
                return;
            }
        }
    }
    writeDebugLog(g_szLogPrefix, "StopAll(m_pCnvs->ptrRegion, m_pCnvs->nRegion);");
    StopAll();
    SendStatus(STATUS_CNVSENDED);
    writeDebugLog(g_szLogPrefix, "PlayAll(m_pCnvs->ptrRegion, m_pCnvs->nRegion);");
    PlayAll();
}

}  // namespace lumora
