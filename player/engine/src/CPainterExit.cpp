// CPainter: the player's exit and the close message to the watchdog or the launcher, the hot keys
// and the Escape relay to the other channels' players.
#include <chrono>
#include <thread>

#include "DataServiceItems.h"
#include "PainterShared.h"
#include "ZoneGlobals.h"
#include "ZoneMessages.h"
#include "engine/CWatchDog.h"
#include "engine/CanvasZones.h"
#include "engine/DebugLog.h"
#include "engine/PainterWindow.h"
#include "engine/PlayerGlobals.h"
#include "platform/MessageLoop.h"
#include "platform/RemoteWindow.h"

namespace lumora {

using namespace painter;

namespace {
// Takes the player down and handles its hot keys. OnDestroy and ExitPlayer stop in the same order:
// synchronisation, play, message, standby screen, zones, canvas; ExitPlayer then also destroys the
// window and reports the close to the watchdog or, failing that, to the launcher. A hot key only
// arms a short timer in OnKeyHook, and OnHotKeyTimer does the work. Escape reaches the other
// players through one worker thread, which sendEscapekeytoCP starts and the destructor stops.
constexpr unsigned kHotKeyMs = 100;
constexpr unsigned kCancelMs = 1000;
constexpr std::chrono::milliseconds kRelayPause{200};
}  // namespace

void CPainter::OnDestroy() {
    DeleteSyncManager();
    Escape(false);
    StopMessage();
    HideStandbyLogo();
    // Zones are destroyed by force, with no second try by timer, and before FreeCanvas because the
    // call needs the canvas.
    if (m_pCnvs) m_zones->DestroyZones(*m_pCnvs, true);
    FreeCanvas();
    FreeDataServiceItems();
    m_window->Quit(1);
}

void CPainter::ExitPlayer(int exitCode) {
    writeDebugLog(g_szLogPrefix, "CPainter::ExitPlayer %d", exitCode);
    g_bESCNotif = false;
    DeleteSyncManager();
    Escape(false);
    StopMsg();
    HideStandbyLogo();
    // The zones go with the window that holds them.
    if (m_pCnvs) m_zones->DestroyZones(*m_pCnvs, true);
    FreeCanvas();
    m_window->Destroy();
    // Posted, so that the exit never waits on the watchdog's thread: it takes the message before
    // the quit that ends its loop after this one's (ThreadTable), and reports the close itself.
    if (!m_hWatchDogWnd || !platform::MessageLoop::postMessage(m_hWatchDogWnd, platform::Message::of(WM_WDCLOSE))) {
        // Said once: nothing more goes to the launcher afterwards.
        static bool closedSent = false;
        // Set only after a successful post, so a failed one can be tried again by a later
        // ExitPlayer. For channel 2 the message carries 35 and the current monotonic time.
        if (!closedSent) {
            if (platform::RemoteWindow::post(CWatchDog::kLauncher,
                                             platform::Message::of(WM_PLAYERCLOSED,
                                                                   33 + g_stChannelInfo.channel_launcher, monotonicMs())))
                closedSent = true;
            else
                writeDebugLog(g_szLogPrefix, "Can't find my launcher!");
        }
    }
    // Last, so that the messages above are posted before this loop is told to end.
    m_window->Quit(exitCode);
}

void CPainter::OnKeyHook(unsigned virtualKey) {
    // One key at a time: until the pending timer has fired, further keys are dropped, not queued.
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
    // Cleared before the key is handled, so the next key press is accepted again.
    m_nKeyTimer = 0;
    // Shared by F6, F11 and F12: outside synchronised play it only logs; within it, the other
    // players, the channel manager and this player all get the Escape.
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
        // A fallback to the Escape posted below: whichever comes first runs OnCancel, which kills
        // this timer.
        if (g_bSync) SetTimer(TMID_CANCEL, kCancelMs);
        postEscapeKey();
    };
    switch (id) {
    case TMID_F6:
        // g_bSetupShown is not changed here; it follows the channel manager's commands.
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
        // In synchronised play the channel manager is told first and the cancel follows a second
        // later; otherwise play is cancelled at once.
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
        // The worker is finished, so this hardly waits, but it is needed: assigning to a
        // std::thread that is still joinable ends the program.
        m_escapeRelay.join();
    }
    m_escapeRelayDone = false;
    // Copied for the worker, which so does not read g_stChannelInfo from its own thread.
    int own = g_stChannelInfo.channel_launcher;
    m_escapeRelay = std::thread([this, own] {
        for (int channel = 1; channel <= 4; ++channel) {
            std::string title = "ChPlayer_ch0" + std::to_string(channel);
            for (int attempt = 0; attempt < 5; ++attempt) {
                bool found = platform::RemoteWindow::find(title);
                if (found) {
                    // The own player is looked up like the others but gets no key; its cancel is
                    // handled by OnHotKeyTimer.
                    if (channel != own)
                        platform::RemoteWindow::post(title, platform::Message::of(platform::WM_KEYDOWN, VK_ESCAPE, 0));
                    writeDebugLog(g_szLogPrefix, "[Sync] ::PostMessage(%s, WM_KEYDOWN,VK_ESCAPE,0);", title.c_str());
                }
                else
                    writeDebugLog(g_szLogPrefix,
                                  "[ERROR] sendEscapekeytoCP: Can't send sendESCAPEMSGtoCP to Channel Player = %s",
                                  title.c_str());
                std::unique_lock<std::mutex> lock(m_escapeRelayMutex);
                // The pause can be cut short: the destructor sets the stop flag and wakes it,
                // where it would otherwise wait up to 4 x 5 x 200 ms = 4 s for the join. A player
                // that was found costs one pause.
                if (m_escapeRelayWake.wait_for(lock, kRelayPause, [this] { return m_escapeRelayStop; })) {
                    m_escapeRelayDone = true;
                    return;
                }
                if (found) break;
            }
        }
        m_escapeRelayDone = true;
    });
}

}  // namespace lumora
