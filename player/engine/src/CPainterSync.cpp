// CPainter: synchronised play. While a synchronised schedule runs, a sync manager links this
// player with the others of its group; the master starts each canvas pass for everyone, and every
// player starts it at one instant of the group clock, read from that clock and never from the PC's.
#include "CPlstSyncMgr.h"
#include "GroupTimer.h"
#include "PainterShared.h"
#include "engine/CanvasZones.h"
#include "engine/DebugLog.h"
#include "engine/GroupMovieSync.h"
#include "engine/PainterWindow.h"
#include "engine/PlayerGlobals.h"
#include "engine/StatusLine.h"

#include <algorithm>
#include <cstdint>

namespace lumora {

using namespace painter;

namespace {
// Wait before a start that could not happen yet is tried again; both the schedule timer and the
// playlist timer use it.
constexpr unsigned kSyncPlayRetryMs = 2000;
// Within this time of the last escape message sent to the group, a further one is held back.
constexpr int64_t kSyncEscapeRepeatMs = 5000;

// Takes group time in microseconds. The text lives in one static buffer that the next call
// overwrites, so use it at once, with one call per log line and from one thread.
const char* hms(int64_t groupUs) {
    static char text[32];
    SYSTEMTIME t = systemtime::FromUs(groupUs);
    snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}
}  // namespace

// Replaces any earlier manager, so it can be called again when the sync data changes. The
// callbacks capture this painter, so the manager must not outlive it; the flags are read through
// functions so that the manager sees their value at the time it asks, not the one at creation.
void CPainter::CreateSyncManager(const stSyncInfo& current) {
    DeleteSyncManager();
    SyncPlayerLink link;
    link.mainThread = m_window->MainThread();
    link.report = [this](uint64_t wParam) { OnSyncMsg(wParam); };
    link.channel = g_stChannelInfo.channel_launcher;
    link.holdsCanvas = [] { return g_bReceiveCanvas; };
    link.escapeHandled = [] { return g_bESCNotif.load(); };
    link.scheduleSync = [] { return g_bSync != 0; };
    link.playlistSync = [] { return g_bPlstSync != 0; };
    link.tellChannelManager = [this](const std::string& text) { sendCopyDataMSGtoCM(text, m_unLaunChNumber); };
    m_syncMgr = std::make_unique<CPlstSyncMgr>(std::move(link));
    m_syncMgr->Create();
    m_syncMgr->SetSyncInfo(current, g_strLocalIP);
    m_syncMgr->PrePare();
    // The movie sync keeps working on the manager it is given here, which is why it is built after
    // the manager and torn down before it.
    m_movieSync = std::make_unique<GroupMovieSync>(*m_syncMgr);
    MovieSync::Install(m_movieSync.get());
}

// Undoes CreateSyncManager in reverse, and does no harm when nothing was created. The pending
// start is cancelled first because its callback uses the manager.
void CPainter::DeleteSyncManager() {
    if (m_syncStart) m_syncStart->Cancel();
    m_bSyncRestart = false;
    if (m_movieSync) {
        // Install was handed a bare pointer, so it is taken back before the object behind it is
        // freed.
        MovieSync::Install(nullptr);
        m_movieSync.reset();
    }
    if (!m_syncMgr) return;
    m_syncMgr->DestroyDestroy();
    m_syncMgr.reset();
}

// One attempt of the master to start the next canvas pass. The timer is killed first, so a
// successful attempt leaves no tick behind, while a failed one sets it again and so repeats every
// 2000 ms. A player that is not the master drops out without setting the timer.
void CPainter::SetTimerSyncPlayAll() {
    writeDebugLog(g_szLogPrefix, "SetTimerSyncPlayAll()");
    KillTimer(TMID_SYNCPLAYALL);
    if (!g_bMaster) return;
    if (m_syncMgr) {
        m_syncMgr->SetPreparationTime(kSyncPreparationMs);
        writeDebugLog(g_szLogPrefix, "g_bPlstSyncConnect==%d, g_bSyncStart=%d", m_syncMgr->GroupComplete(),
                      m_syncMgr->SyncStarted());
        // PlayNext is asked only once the group is complete; if it refuses, control falls through
        // to the retry below.
        if (m_syncMgr->GroupComplete() && m_syncMgr->PlayNext(0)) return;
    }
    SetTimer(TMID_SYNCPLAYALL, kSyncPlayRetryMs);
}

// The playlist counterpart of SetTimerSyncPlayAll: the host starts play once the group is complete
// and its own canvas has arrived. Until all three conditions hold, the timer is set again.
void CPainter::SetTimerPlstSyncAll() {
    writeDebugLog(g_szLogPrefix, "SetTimerPlstSyncAll()");
    KillTimer(TMID_PLSTSYNCALL);
    // True only if the manager exists, which is what allows the call through m_syncMgr further
    // down without another check.
    bool connected = m_syncMgr && m_syncMgr->GroupComplete();
    writeDebugLog(g_szLogPrefix, "g_bReceiveCanvas=%d, g_bPlstHost=%d, g_bPlstSyncConnect=%d, g_bPlstSyncPlayStart=%d",
                  g_bReceiveCanvas, g_bPlstHost, connected, m_syncMgr && m_syncMgr->PlayStarted());
    if (g_bPlstHost && connected && g_bReceiveCanvas) {
        m_syncMgr->Play();
        return;
    }
    SetTimer(TMID_PLSTSYNCALL, kSyncPlayRetryMs);
}

// Handles the sync messages for the painter. True means the message was one of these, even if the
// current mode gave it nothing to do; false leaves it to the caller.
bool CPainter::OnSyncThreadMessage(unsigned msg, uint64_t wParam) {
    switch (msg) {
    case WM_PLSYNCPTM: {
        writeDebugLog(g_szLogPrefix, "[WM_PLSYNCPTM])");
        writeDebugLog(g_szLogPrefix, "g_bPlstHost=%d, g_bPlstSyncPlayStart=%d, g_bReceiveCanvas=%d, g_bPlstSyncConnect=%d",
                      g_bPlstHost, m_syncMgr && m_syncMgr->PlayStarted(), g_bReceiveCanvas,
                      m_syncMgr && m_syncMgr->GroupComplete());
        // The playlist host comes first: a player that is both host and master sets only the
        // playlist timer. Neither branch starts anything at once, the first attempt comes with the
        // timer.
        if (g_bPlstHost) {
            SetTimer(TMID_PLSTSYNCALL, kSyncPlayRetryMs);
        } else if (g_bMaster && m_outSchd.Type == SCHD_PLAYNOW) {
            // The canvas starts over for the whole group; it stops when it starts again, so that
            // nothing goes black meanwhile.
            m_bSyncRestart = m_bPlaying;
            SetTimer(TMID_SYNCPLAYALL, kSyncPlayRetryMs);
        }
        return true;
    }
    case WM_PLSYNCSTART:
        writeDebugLog(g_szLogPrefix, "[WM_PLSYNCSTART])");
        OnPlaylistSyncStart();
        return true;
    case WM_PLSYNCNEXT: {
        const int index = static_cast<int>(wParam);
        writeDebugLog(g_szLogPrefix, "[WM_PLSYNCNEXT] m_nPlstNumber=%d)", index);
        // The index counts only for a playlist. In a synchronised schedule without playlist sync,
        // the message means that the pass has a start time, which the manager supplies in group
        // microseconds.
        if (PlaylistSyncRuns()) PlayPlaylistIndex(index);
        else if (!g_bPlstSync && g_bSync && m_syncMgr) PlayAllAtGroupTime(m_syncMgr->PlayStartUs());
        return true;
    }
    case WM_PLSYNCRQSCED:
        writeDebugLog(g_szLogPrefix, "Start WM_PLSYNCRQSCED");
        // A player that already holds a canvas has no need to ask for its schedule.
        if (!g_bReceiveCanvas) sendCopyDataMSGtoCM("RqAnySchedAll", m_unLaunChNumber);
        return true;
    default:
        return false;
    }
}

// Arms the start for an instant of the group clock; OnGroupStart does the work when it comes. The
// timer object is made on first use and kept for later passes.
void CPainter::PlayAllAtGroupTime(int64_t atUs) {
    if (!m_syncMgr) return;
    if (!m_syncStart) m_syncStart = std::make_unique<GroupTimer>();
    writeDebugLog(g_szLogPrefix, "[ZN] canvas start at group time %s", hms(atUs));
    m_syncStart->Arm(m_syncMgr->Clock(), atUs, [this] { OnGroupStart(); });
}

void CPainter::OnGroupStart() {
    // Between arming and firing the canvas may have gone, or the player may have begun to close,
    // so the state is checked again here.
    if (!m_pCnvs || m_bClosing || m_bZonesClosed || !m_syncMgr) return;
    // The old pass is stopped only now, directly before the new one starts, which keeps the
    // picture on screen during the wait.
    if (m_bSyncRestart || m_bPlaying) StopAll();
    m_bSyncRestart = false;
    PlayAll();
    // A playlist canvas came while the last frame of the one before was held.
    m_window->ReleaseLastFrame();
    writeDebugLog(g_szLogPrefix, "[ZN] canvas started, group time %s", hms(m_syncMgr->Clock().NowUs()));
}

// Called for the end of a pass. False means that no schedule sync is in force and the repeat is
// still the caller's task; true means that the repeat is settled, either by a coming group start
// or by the restart below.
bool CPainter::RepeatSyncCanvas() {
    // Widened to 64 bits before the multiplication and then capped: a Duration of 3000000 gives
    // 3000000000, which is passed on as 2147483647 instead of wrapping to a negative number.
    if (g_bPlstSync && m_syncMgr && m_pCnvs) m_syncMgr->UpdateStarttime(static_cast<int>(std::min<int64_t>(int64_t{m_pCnvs->Duration} * 1000, INT32_MAX)));
    if (!g_bSync || !m_syncMgr) return false;
    // The pass stays on screen until the group's next start, which stops and plays it again.
    SendStatus(STATUS_CNVSENDED);
    m_syncMgr->SetPreparationTime(kSyncPreparationMs);
    // Set before the group is asked, so that OnGroupStart finds it and stops the running pass
    // first.
    m_bSyncRestart = true;
    // Only the master asks for the next start. The others check that the group is complete and
    // then wait for the start to reach them.
    bool groupStarts = g_bMaster ? m_syncMgr->PlayNext(0) : m_syncMgr->GroupComplete();
    if (!groupStarts) {
        // Without its group (a member or the master is away) a player plays on by itself; the
        // group comes together again at a later pass.
        writeDebugLog(g_szLogPrefix, "[ZN] the group is incomplete: the canvas plays on by itself");
        // This player restarts by itself here, so no restart is left for a later group start to
        // carry out.
        m_bSyncRestart = false;
        StopAll();
        PlayAll();
    }
    return true;
}

// Timers and a pending start are dropped in every case, so nothing begins playing after the
// escape. Only an escape by the user, in a synchronised mode, goes on to tell the group.
void CPainter::EscapeSync(bool user) {
    KillTimer(TMID_SYNCPLAYALL);
    KillTimer(TMID_PLSTSYNCALL);
    if (m_syncStart) m_syncStart->Cancel();
    m_bSyncRestart = false;
    if (!user || !(g_bSync || g_bPlstSync)) return;
    // Set even without a manager: the watchdog reads this flag too, and does not newly report a
    // silent movie while it is set.
    g_bESCNotif = true;
    if (!m_syncMgr) return;
    m_syncMgr->killAllTimers();
    int64_t now = monotonicMs();
    // Zero means that none was sent yet. The time is stored only when a message goes out, so
    // repeats do not prolong the pause: after one sent at 10000 ms, presses at 12000 and 14000 are
    // dropped and one at 15000 is sent.
    if (m_dwLastSyncEscape && now - m_dwLastSyncEscape < kSyncEscapeRepeatMs) return;
    m_dwLastSyncEscape = now;
    if (g_bMaster || g_bPlstHost) m_syncMgr->kx_ipc_send_serverescapekeypressed();
    else m_syncMgr->kx_ipc_send_slaveescapekeypressed();
}

// The master or playlist host tells the group to stop, while any other member sends a request to
// stop. Local play is not touched here.
void CPainter::StopSyncGroup() {
    if (!(g_bSync || g_bPlstSync) || !m_syncMgr) return;
    if (g_bMaster || g_bPlstHost) m_syncMgr->kx_ipc_send_serverstop();
    else m_syncMgr->kx_ipc_send_slaverequeststop();
}

}  // namespace lumora
