/*
 * Handles the main window's messages and turns drive changes into notices for the UI, the player
 * and the view. The constructor makes the window first, because the drive and clock watchers are
 * given its id. WindowProc then receives what arrives: drive events go to OnDeviceChange, which
 * compares the new drive mask with g_dwLogicalDrives and calls driveRemoved or driveArrived for
 * each bit that differs. Lines for the UI pass through tellUI to a worker queue, while commands
 * and display changes are handed on to the view.
 */
#include "CMainFrame.h"

#include "AgentGlobals.h"
#include "AgentLog.h"
#include "CAgentWorkers.h"
#include "AgentSystemHooks.h"
#include "CTormidView.h"
#include "PlayerMessaging.h"
#include "SocketMsg.h"
#include "ViewMessages.h"

#include <platform/Config.h>
#include <platform/MessageLoop.h>

#include <cerrno>

std::uint32_t g_dwLogicalDrives = 0;

namespace {

// The line goes out on the UI lane: a UI client that takes no lines must not hold this loop.
void tellUI(const std::string& line, const char* what) {
    // The line is copied into the job, but "what" is kept as a bare pointer, so callers must pass
    // text that outlives the job, such as a string literal.
    CAgentWorkers::instance().queue(kUILane, [line, what] {
        int result = sendToUI(line);
        if (result == -1)
            agentLog(AgentTag::MainFrm, "[ERROR]\tSocketError(UISocket) %d: %s notification", errno, what);
        else
            agentLog(AgentTag::MainFrm, "[CHECK]\tSend Socket MSG to UI: %s", line.c_str());
    });
}

}  // namespace

CMainFrame::CMainFrame()
    : m_window(std::make_unique<platform::Window>([this](const platform::Message& m) { return WindowProc(m); })) {
    g_dwLogicalDrives = 0;
    // Players and the other programs find the agent by this exact title.
    takeTitle();
    m_drives = std::make_unique<CDriveWatcher>(platform::Config::instance().get("Platform", "Media_Root", "/media"),
                                               m_window->id());
    m_drives->start();
    // Drives already present become the baseline, so OnDeviceChange does not announce them as
    // arrivals.
    g_dwLogicalDrives = m_drives->snapshot().mask;
    // The callback holds only the window id, not the frame, and just posts; the work is done when
    // the window handles WM_TIMECHANGE.
    platform::WindowId self = m_window->id();
    m_clock = std::make_unique<CClockWatcher>(m_window->loop().context(), [self] {
        platform::MessageLoop::postMessage(self, platform::Message::of(WM_TIMECHANGE));
    });
}

// Members are destroyed in reverse order of declaration: the clock and drive watchers go before
// the window whose id they were given.
CMainFrame::~CMainFrame() = default;

// Called by the constructor and by each RETRY_TITLE tick. The timer doubles as the mark of a
// running episode: the first failure logs and starts it, further failures return silently and
// leave it running, and success stops it and logs the recovery.
void CMainFrame::takeTitle() {
    if (m_window->setTitle(kTitle)) {
        if (m_window->hasTimer(RETRY_TITLE)) {
            m_window->killTimer(RETRY_TITLE);
            agentLog(AgentTag::MainFrm, "[STATUS]\tthe window \"%s\" can be found by the players again", kTitle);
        }
        return;
    }
    // What keeps the endpoint from being made may pass (the run folder made late, an old
    // window's socket): try again until it exists, with one line per episode.
    if (m_window->hasTimer(RETRY_TITLE)) return;
    agentLog(AgentTag::MainFrm, "[ERROR]\tthe window \"%s\" cannot be found by the players: %s; tried again every %u ms",
             kTitle, m_window->endpointError().c_str(), kRetryTitleMs);
    m_window->setTimer(RETRY_TITLE, kRetryTitleMs);
}

std::int64_t CMainFrame::WindowProc(const platform::Message& message) {
    switch (message.msg) {
        case platform::WM_TIMER:
            // The window's other timers, if any, are ignored here.
            if (message.wParam == RETRY_TITLE) takeTitle();
            break;
        case WM_CLOSE:
            m_window->loop().postQuit(0);
            break;
        case platform::WM_COPYDATA: {
            // Up to the first zero byte and never beyond cbData.
            std::string text = message.text();
            agentLog(AgentTag::MainFrm, "Received CopyDataMsg: %s", text.c_str());
            handleCopyDataMsg(text);
            return 0;
        }
        case WM_TIMECHANGE:
            onTimeChange();
            break;
        case WM_DEVICECHANGE:
            OnDeviceChange(message.wParam);
            break;
        case WM_COMMAND:
            // The hidden menu's commands go to the view, as a frame routes them to its active view.
            if (g_hViewWnd != 0)
                return platform::MessageLoop::sendMessage(g_hViewWnd, platform::Message::of(WM_COMMAND, message.wParam,
                                                                                             message.lParam))
                    .value_or(0);
            // The low 16 bits of wParam hold the command's number.
            agentLog(AgentTag::MainFrm, "[STATUS]\tcommand %u before the view exists: ignored",
                     static_cast<unsigned>(message.wParam & 0xFFFF));
            return 0;
        case WM_DISPLAYCHANGE:
            // The frame hands the display change to its view, as a frame does for its children.
            platform::MessageLoop::postMessage(g_hViewWnd, platform::Message::of(WM_DISPLAYCHANGE, message.wParam,
                                                                                message.lParam));
            break;
        default:
            break;
    }
    return 0;
}

// The event only says that something changed; what changed comes from the masks. A repeated event
// with an unchanged mask therefore reports nothing.
void CMainFrame::OnDeviceChange(std::uint64_t eventCode) {
    if (eventCode != DBT_DRIVES_RESCANNED && eventCode != DBT_DEVICEARRIVAL && eventCode != DBT_DEVICEREMOVECOMPLETE) {
        agentLog(AgentTag::MainFrm, "[STATUS]\tWindProc Event is not related to Volume. Event code = %d",
                 static_cast<int>(eventCode));
        return;
    }
    DriveSnapshot now = m_drives->snapshot();
    // With C: and D: before (0x0C) and C: and E: now (0x14), removed is 0x08, bit 3, D:, and added
    // is 0x10, bit 4, E:.
    std::uint32_t removed = g_dwLogicalDrives & ~now.mask;
    std::uint32_t added = now.mask & ~g_dwLogicalDrives;
    g_dwLogicalDrives = now.mask;
    // Removals are reported before arrivals. The 26 bits stand for A: to Z:.
    for (int index = 0; index < 26; ++index)
        if (removed & (1u << index)) driveRemoved(index);
    for (int index = 0; index < 26; ++index)
        if (added & (1u << index)) driveArrived(index, now.drives[index]);
}

void CMainFrame::driveArrived(int index, const DriveInfo& drive) {
    // Drives of other types arrive without any notice.
    if (drive.type != DriveType::Removable && drive.type != DriveType::Fixed) return;
    char letter = static_cast<char>('A' + index);
    std::string autoPlay = std::string("AutoPlay_") + letter + "\n";
    switch (drive.autoPlay) {
        case AutoPlayContent::Schedule:
        case AutoPlayContent::Playlist:
            // These two kinds only inform the UI; unlike a canvas they do not set m_nAutoPlayDrive
            // and start no copy.
            tellUI(autoPlay, "AutoPlay");
            break;
        case AutoPlayContent::Canvas:
            agentLog(AgentTag::MainFrm, "***************[STATUS]\tDrive %c: Media has arrived", letter);
            tellUI(autoPlay, "AutoPlay");
            m_nAutoPlayDrive = index;
            agentLog(AgentTag::MainFrm, "AUTO PLAY File exist");
            // The drive's canvas is copied into the data folder and handed to the player.
            if (gpView) {
                // Set before the message is posted, so the folder is in place when the view
                // handles WM_COPY_AUTOPLAY.
                gpView->m_viewAutoPlayFolder = drive.root + "/AutoPlay";
                platform::MessageLoop::postMessage(g_hViewWnd, platform::Message::of(WM_COPY_AUTOPLAY));
            }
            break;
        case AutoPlayContent::None:
            tellUI(std::string("AddStorage_") + letter + "\n", "AddStorage");
            break;
    }
}

// For index 4 the UI gets "RemoveStorage_E" through the queue, and the player gets "Remove E:"
// directly from here.
void CMainFrame::driveRemoved(int index) {
    char letter = static_cast<char>('A' + index);
    agentLog(AgentTag::MainFrm, "***************[STATUS]\t\tDrive %c: Media has removed", letter);
    tellUI(std::string("RemoveStorage_") + letter + "\n", "RemoveStorage");
    postCopyDataMSGtoPlayer(std::string("Remove ") + letter + ":", 1, m_window->id(), AgentTag::MainFrm);
    // Removing another drive leaves the remembered auto-play drive alone.
    if (index == m_nAutoPlayDrive) {
        agentLog(AgentTag::MainFrm, "AUTO PLAY File is removed");
        m_nAutoPlayDrive = -1;
    }
}
