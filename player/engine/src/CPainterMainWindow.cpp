// CPainter: the main window (its creation and place on the channel's display), the standby
// screen and cursor, the window's timers and the messages posted to the main thread.
#include "DataServiceItems.h"
#include "GtkZoneHost.h"
#include "PainterShared.h"
#include "ZoneGlobals.h"
#include "ZoneMessages.h"
#include "engine/CWatchDog.h"
#include "engine/CanvasReader.h"
#include "engine/CanvasZones.h"
#include "engine/DebugLog.h"
#include "engine/PainterWindow.h"
#include "engine/PlayerGlobals.h"
#include "platform/Config.h"
#include "platform/LocalAddress.h"
#include "engine/StandbyLogo.h"

namespace lumora {

using namespace painter;

// Sets up the main window with the objects that depend on it, then routes timers, menu commands
// and posted messages to the rest of CPainter. Create needs the channel's name, number and display
// table beforehand, and gives false only when the window cannot be made. Its order matters: the
// zone host needs the window's layout, and zones and logo need the host, so no canvas can be
// prepared earlier. Afterwards OnTimer and PreTranslateMessage are the entry points, and the
// screen moves between the standby state of ShowStandbyLogo and the hidden one left by OnCancel.
bool CPainter::Create() {
    if (!m_window->Create(m_strTitle)) return false;
    m_dwWindowStart = monotonicMs();
    writeDebugLog(g_szLogPrefix, "SetWindowText(%s)", m_strTitle.c_str());
    // The agent learns that a player is up; it does not answer.
    sendCopyDataMSGtoHalvex(kAgentData, "Howru");
    m_strProductInfo = ReadProductInfo(platform::Config::instance());
    ApplyLanguageSetting();
    g_bESCNotif = false;
    g_bReceiveCanvas = false;
    m_dwHBMOV = 0;
    int channel = g_stChannelInfo.channel_launcher;
    if (channel >= 1 && channel <= g_stChannelInfo.nMonitor) {
        const stDisplayInfo& display = g_stChannelInfo.stDisplay[channel - 1];
        // More than 1920 in either direction counts: 2560 x 1440 does, 1080 x 1920 does not.
        // RepeatCanvas reads this for canvases with photos.
        m_bOverFullHD = display.nWidth > 1920 || display.nHeight > 1920;
    }
    MoveToChannelDisplay();
    ZoneRect display = DisplayRect();
    m_host = std::make_unique<GtkZoneHost>(m_window->Layout(), display.left, display.top, m_window->MainThread());
    m_zones = std::make_unique<CanvasZones>(*m_host);
    CreateDataServiceItems();
    m_logo = std::make_unique<StandbyLogo>(*m_host);
    m_canvasReader = std::make_unique<CanvasReader>([](stCnvs& canvas) { ReleaseCanvasFiles(canvas); });
    m_msgReader = std::make_unique<CanvasReader>([](stCnvs& canvas) { ReleaseCanvasFiles(canvas); });
    g_bBlockMouse = !m_setup.mouseEnable;
    // A hidden start leaves the mouse to the desktop: not blocked, and with its cursor shown.
    if (m_setup.startHidden) {
        m_window->Hide();
        g_bBlockMouse = false;
        ShowMouseCursor(true);
    } else {
        ShowStandbyLogo();
    }
    g_strLocalIP = platform::LocalAddress::ipv4();
    return true;
}

// Empty when the configuration is not loaded. A missing name is replaced by a fixed one, and a
// missing version just leaves the name with its trailing space.
std::string CPainter::ReadProductInfo(const platform::Config& config) {
    if (!config.loaded()) {
        writeDebugLog(g_szLogPrefix, "Fail to read the registry value!");
        return {};
    }
    std::string info;
    if (config.has(platform::Config::kProductGroup, "ProductName")) {
        info = config.productName() + " ";
    } else {
        writeDebugLog(g_szLogPrefix, "Fail to read the registry value of Vitrel ProductName!");
        info = "Vitrel ";
    }
    if (config.has(platform::Config::kProductGroup, "Version"))
        info += config.version();
    else
        writeDebugLog(g_szLogPrefix, "Fail to read the registry value of Vitrel version.");
    return info;
}

void CPainter::OnAppAbout() {
    m_window->ShowAboutBox("About", m_strProductInfo + "\nThe player of channel " + m_strChannel);
}

void CPainter::ApplyLanguageSetting() {
    long language = SetupIni::ReadLanguageId(workFile("Settings.ini"));
    // A negative id stands for a file that could not be read.
    if (language < 0) {
        writeDebugLog(g_szLogPrefix, "Fail to read 'Settings.ini'");
        return;
    }
    // Texts of this player are not translated; the id is kept for the log.
    writeDebugLog(g_szLogPrefix, "Language id %ld", language);
}

// Channels count from 1 and displays from 0, so channel 2 uses entry 1; channel 3 on two monitors
// gets the whole desktop. The edges become a size here: left 1920 and right 3840 give a width of
// 1920.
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
    // There is no host yet at the first call, from Create. Later its origin has to follow the
    // window, as zones are placed in display coordinates.
    if (m_host) {
        ZoneRect display = DisplayRect();
        m_host->setOrigin(display.left, display.top);
    }
}

// Cases handled in place kill their own timer; OnCloseAllTimer, OnForceCloseTimer, OnHotKeyTimer
// and OnCancel do so on entry.
void CPainter::OnTimer(unsigned id) {
    switch (id) {
    case TMID_SHOWWIZARD:
        // Asked once: a channel manager that is not there loses it, as any other report.
        SendMsgToFlex("ShowWizard");
        KillTimer(TMID_SHOWWIZARD);
        BringWindowToFront(kPlayerMenu);
        break;
    case TMID_ANYSCHED:
        KillTimer(TMID_ANYSCHED);
        // A start that came in while the timer ran has set g_bReceiveCanvas, and the request is no
        // longer needed.
        if (!g_bReceiveCanvas) sendCopyDataMSGtoCM("RqAnySched", m_unLaunChNumber);
        break;
    case TMID_SCHDSTART:
        OnScheduleStartTimer();
        break;
    case TMID_SCHD:
        OnScheduleEndTimer();
        break;
    case TMID_STOPMSG:
        OnStopMsgTimer();
        break;
    case TMID_WAITPLST:
        SetTimerWaitPlist();
        break;
    case TMID_PLAYLIST:
        SetTimerPlistStart();
        break;
    case TMID_PLSTNEXT:
        OnPlaylistNextTimer();
        break;
    case TMID_CLOSEALL:
        OnCloseAllTimer();
        break;
    // Despite the id's name this is the second stage of closing, armed by OnCloseAllTimer when
    // zones would not go.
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
    case TMID_SYNCPLAYALL:
        SetTimerSyncPlayAll();
        break;
    case TMID_PLSTSYNCALL:
        SetTimerPlstSyncAll();
        break;
    // Armed by RepeatCanvas after it has stopped and closed the canvas.
    case TMID_RESTARTALL:
        KillTimer(TMID_RESTARTALL);
        sendCopyDataMSGtoCM("RqRestartAllVitrel", m_unLaunChNumber);
        writeDebugLog(g_szLogPrefix, "RepeatCanvas() sendCopyDataMSGtoCM(RqRestartAllVitrel, m_unLaunChNumber);");
        break;
    default:
        break;
    }
}

void CPainter::SetTimer(unsigned id, unsigned milliseconds) { m_window->SetTimer(id, milliseconds); }

void CPainter::KillTimer(unsigned id) { m_window->KillTimer(id); }

// True means the message is used up here. Synchronised play looks at each message first and can
// take it before the cases below.
bool CPainter::PreTranslateMessage(unsigned msg, uint64_t wParam, int64_t lParam) {
    (void)lParam;
    if (OnSyncThreadMessage(msg, wParam)) return true;
    switch (msg) {
    case WM_WATCHDOGWND:
        // ExitPlayer posts the close to this window; while it is 0, the launcher is told directly.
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
        // Only a running play-now entry with a duration gets its full time again; playlists and
        // entries that are not playing are left alone.
        if (m_outSchd.Type == SCHD_PLAYNOW && m_outSchd.duration && !m_bPlaylistRunning && m_bScheduled && m_bPlaying) {
            writeDebugLog(g_szLogPrefix, "WM_RESETSCHDD : SetTimer(m_schdTimer, m_outSchd.duration %d)",
                          static_cast<int>(m_outSchd.duration));
            ArmScheduleEnd(m_outSchd.duration, "SetTimer(m_schdTimer, m_outSchd.duration %dH:%dM:%dS)");
        }
        return true;
    case WM_STOPPLAY:
        writeDebugLog(g_szLogPrefix, "Start WM_STOPPLAY");
        // Ends the schedule ahead of its timer, which is killed first so that it cannot end it a
        // second time. After an Escape the message is ignored.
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

int CPainter::ShowStandbyLogo() {
    // Done even when the standby screen is already shown and the call returns 0.
    m_window->ReleaseLastFrame();
    if (m_bLogoShown) return 0;
    MoveToChannelDisplay();
    // The logo is a Flash movie shown after its delay; without it or the Flash engine the standby
    // screen is the black window.
    if (m_setup.logoEnable && m_logo) m_logo->Show(DisplayRect(), StandbyLogo::MoviePath());
    ShowMouseCursor(false);
    g_bBlockMouse = !m_setup.mouseEnable;
    ShowPlayerWindow();
    m_bLogoShown = true;
    return 1;
}

int CPainter::HideStandbyLogo() {
    if (!m_bLogoShown) return 0;
    if (m_logo) m_logo->Hide();
    m_bLogoShown = false;
    return 1;
}

void CPainter::ShowPlayerWindow() { m_window->Show(); }

// With the mouse enabled in the setup the cursor stays visible, whatever is asked for.
void CPainter::ShowMouseCursor(bool show) { m_window->SetCursorVisible(m_setup.mouseEnable || show); }

// Reached from the Escape key, the cancel menu command, the channel manager's EscapeCmd and the
// delayed cancel of synchronised play. Killing the timer first keeps that delayed cancel from
// running again after another one got here before it.
void CPainter::OnCancel() {
    KillTimer(TMID_CANCEL);
    Escape(true);
    KeepIdleAfterStop();
    StopMsg();
    HideStandbyLogo();
    if (m_window->IsVisible()) m_window->Hide();
    g_bBlockMouse = false;
    ShowMouseCursor(true);
}

void CPainter::OnCommand(unsigned id) {
    switch (id) {
    case IDOK:
        // Hides the window without stopping anything, whereas IDCANCEL goes through OnCancel and
        // stops play.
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
    case ID_APP_ABOUT:
        OnAppAbout();
        break;
    case ID_APP_EXIT:
        ExitPlayer(1);
        break;
    default:
        break;
    }
}

}  // namespace lumora
