// CPainter: canvas preparation (a zone for each region, placed and scaled onto the display), and
// the canvas's lifecycle: play, repeat, stop, close and the files it lets go of.
#include <algorithm>

#include "DataServiceItems.h"
#include "PackageFolderLocks.h"
#include "PainterShared.h"
#include "ScaledCopies.h"
#include "ZoneGlobals.h"
#include "engine/CanvasReader.h"
#include "engine/CanvasScale.h"
#include "engine/CanvasZones.h"
#include "engine/DebugLog.h"
#include "engine/PainterWindow.h"
#include "engine/PlayerGlobals.h"
#include "engine/StatusLine.h"
#include "engine/TriggerElection.h"

namespace lumora {

using namespace painter;

namespace {
// Prepare turns a read canvas into zones, PlayAll starts them, and OnCanvasLoop decides after a
// pass between another one and the end. The end runs in stages: StopAll and CloseAll act at once,
// while ArmCloseAll leaves the destruction to a timer, and OnCloseAllTimer hands over to
// OnForceCloseTimer when zones are not yet gone. Both timers finish in AfterZonesClosed, which
// resets the play flags and starts the next schedule unless the player is to stay idle. m_pCnvs
// owns the canvas from TakeCanvas to FreeCanvas, and the timers can run without one.
constexpr unsigned kForceCloseMs = 100;
constexpr unsigned kRestartAllMs = 500;
}  // namespace

// Gives 0 for a null canvas, for a ZONE_WINDOW region that is not the first, and for a zone that
// could not be made. Zones created before such a failure are not undone here.
int CPainter::Prepare(stCnvs* canvas) {
    writeDebugLog(g_szLogPrefix, "Prepare( pstCnvs pCnvs ) Start");
    if (!canvas) return 0;
    // Entry 4 of OnSyncMsg's texts is SyncStart; OnCloseAllTimer sends its counterpart, entry 5,
    // SyncStop.
    if (g_bSync) OnSyncMsg(4);
    ZoneRect display = DisplayRect();
    g_nDataServiceCount = 0;
    if (canvas->n3DMode != 0) {
        const char* text = canvas->n3DMode == 2 ? "3Don TD RL"
                           : canvas->n3DMode == 3 ? "3Don SS LR"
                           : canvas->n3DMode == 4 ? "3Don SS RL"
                                                  : "3Don TD LR";
        sendCopyDataMSGtoHalvex(kAgentData, text);
        // CloseAll sends "3Doff" only while this is set, so the agent is not told to leave a mode
        // it was never put into.
        m_b3DSent = true;
    }
    if (canvas->nTouchMode != 0) {
        g_bBlockMouse = false;
        if (canvas->nTouchMode == 2) ShowMouseCursor(true);
    }
    CanvasScale scale(display.left, display.top, display.width, display.height);
    TriggerElection election;
    m_zones->Begin(canvas->ptrRegion.size());
    for (size_t i = 0; i < canvas->ptrRegion.size(); ++i) {
        stRegion& region = canvas->ptrRegion[i];
        if (region.type == ZONE_WINDOW) {
            if (i != 0) {
                writeDebugLog(g_szLogPrefix, "The first thing should be a background!");
                return 0;
            }
            // Map places a region by the scale taken from the background, so the background has to
            // come before the regions it scales.
            scale.TakeBackground(region);
        }
        if (m_zones->Create(i, region, scale.Map(region), display, scale.scale()) == CanvasZones::Made::Failed)
            return 0;
        // The elected index stays in m_nTrigger, where PlayAll picks it up as the region whose end
        // of list ends a pass.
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

// Undoes what Prepare switched on (3D, free mouse) and closes the zones, but keeps m_pCnvs: the
// canvas is freed by the close timers once its zones are destroyed.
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
    // From here OnCanvasLoop ignores a loop message that was still queued.
    m_bZonesClosed = true;
    m_bClosing = false;
    return 1;
}

// Needs the canvas alive and unmoved, since a folder lock is released by its region's address.
void CPainter::ReleaseCanvasFiles(const stCnvs& canvas) {
    for (const stRegion& region : canvas.ptrRegion) {
        // The reader's screen-sized copies go; the customer's pictures stay.
        if (region.type == ZONE_PHOTO) ScaledCopies::remove(region);
        PackageFolderLocks::release(&region);
    }
}

// The canvas must not be null. One still held is replaced without its files being released, so
// FreeCanvas belongs before this call.
void CPainter::TakeCanvas(std::unique_ptr<stCnvs> canvas) {
    m_pCnvs = std::move(canvas);
    m_bLastCanvasHasTouch = std::any_of(m_pCnvs->ptrRegion.begin(), m_pCnvs->ptrRegion.end(),
                                        [](const stRegion& region) { return region.type == ZONE_FOLDER; });
}

void CPainter::FreeCanvas() {
    m_bLastCanvasHasTouch = false;
    if (!m_pCnvs) return;
    ReleaseCanvasFiles(*m_pCnvs);
    // A canvas being read holds its own folders.
    if (!m_bMsgPlaying && !(m_canvasReader && m_canvasReader->Pending())) PackageFolderLocks::releaseAll();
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
    // Zones that do not go at the first request keep the canvas alive for another 100 ms; then
    // OnForceCloseTimer destroys them by force.
    if (!m_zones->DestroyZones(*m_pCnvs, false)) {
        SetTimer(TMID_RELOADSCHD, kForceCloseMs);
        return;
    }
    FreeCanvas();
    // Comes before the last frame is released: it may start the next schedule, and a canvas then
    // being read keeps the frame on screen.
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
    // The next canvas being read, or a playlist step's next canvas, lets go of the last frame once
    // it is on screen.
    if (m_bPlstStepPending) return;
    if (!m_canvasReader || !m_canvasReader->Pending()) m_window->ReleaseLastFrame();
}

void CPainter::ArmCloseAll() {
    m_bClosePending = true;
    SetTimer(TMID_CLOSEALL, kCloseAllMs);
}

void CPainter::AfterZonesClosed() {
    m_bClosePending = false;
    m_bPlaying = false;
    m_bZonesClosed = false;
    m_bClosing = false;
    m_bDirectCanvas = false;
    // Holds for one close only; the flags above are already reset, so a later start finds a clean
    // state.
    if (m_bKeepIdle) {
        m_bKeepIdle = false;
        return;
    }
    StartNextSchedule();
}

// Playlists repeat without counting, since their own timers move them on. Otherwise the repeat
// count and the time left in the entry decide.
void CPainter::OnCanvasLoop() {
    if (!m_bPlaying || m_bZonesClosed || !m_pCnvs) return;
    if (m_bPlaylistEntry || m_bDirectPlaylist) {
        RepeatCanvas();
        return;
    }
    if (m_nRepeat == 0) return;
    // A negative count is not lowered, so it repeats until the time rule below sets it to 0.
    if (m_nRepeat > 0) --m_nRepeat;
    writeDebugLog(g_szLogPrefix, "Canvas repeat count: %u", static_cast<unsigned>(m_nRepeat));
    int64_t pass = static_cast<int64_t>(m_pCnvs->Duration) * 1000;
    // An entry of 60 s started at 10,000 ms has 15,000 ms left at 55,000 ms. With a pass of 20,000
    // ms no full pass fits, so the count becomes 0 and the branch for a shortened pass is taken.
    int64_t remaining = std::max<int64_t>(m_nEntrySeconds * 1000 + m_dwCanvasStart - monotonicMs(), 0);
    // A canvas started directly has no entry: it repeats until it is stopped.
    if (m_outSchd.duration && !m_bDirectCanvas && (remaining == 0 || remaining < pass)) m_nRepeat = 0;
    writeDebugLog(g_szLogPrefix, " : The remaining time of the schedule: %d msec",
                  static_cast<int>(std::min<int64_t>(remaining, INT32_MAX)));
    if (m_nRepeat != 0) {
        RepeatCanvas();
        return;
    }
    // Plays one more pass and lets the schedule timer cut it off; 15,200 ms are rounded up to 16
    // s. With 2,000 ms or less left, or a count used up while a whole pass would still fit, the
    // entry ends now.
    if (remaining > 2000 && remaining < pass) {
        RepeatCanvas();
        int64_t seconds = (remaining + 999) / 1000;
        ArmScheduleEnd(seconds, "SetTimer(m_schdTimer, compTime %dH:%dM:%dS)");
        return;
    }
    // Sent while m_pCnvs is still held, because StatusFields takes the canvas index and name from
    // it.
    SendStatus(STATUS_SCHDENDED);
    m_window->HoldLastFrame();
    StopAll();
    CloseAll();
    ArmCloseAll();
}

void CPainter::RepeatCanvas() {
    writeDebugLog(g_szLogPrefix, "RepeatCanvas()");
    bool textViewer = m_zones->HasTextViewer();
    if (!g_bSync && !g_bPlstSync && ((m_bOverFullHD && m_zones->HasPhoto()) || (m_bPlaylistEntry && textViewer))) {
        writeDebugLog(g_szLogPrefix, "RepeatCanvas() g_bSync && bisOverFullHD && (m_pobjFotoPlayer[0] != NULL)");
        if (m_outSchd.duration == 0 || m_outSchd.duration > kLongRunMs) {
            // Returns without replaying: the channel manager is asked for a schedule instead.
            if (textViewer) {
                sendCopyDataMSGtoCM("RqAnySched", m_unLaunChNumber);
                writeDebugLog(g_szLogPrefix, "RepeatCanvas() sendCopyDataMSGtoCM(RqAnySched, m_unLaunChNumber);");
                return;
            }
            if (g_stChannelInfo.channel_launcher == 1 && monotonicMs() - m_dwRecvTick[1] > kLongRunMs) {
                StopAll();
                SendStatus(STATUS_CNVSENDED);
                CloseAll();
                ArmCloseAll();
                // Fires 500 ms later, when OnTimer sends the restart request to the channel
                // manager.
                SetTimer(TMID_RESTARTALL, kRestartAllMs);
                return;
            }
        }
    }
    // True means that synchronised play has dealt with the repeat, so the plain stop and start
    // below must not run as well.
    if (RepeatSyncCanvas()) return;
    writeDebugLog(g_szLogPrefix, "StopAll(m_pCnvs->ptrRegion, m_pCnvs->nRegion);");
    StopAll();
    SendStatus(STATUS_CNVSENDED);
    writeDebugLog(g_szLogPrefix, "PlayAll(m_pCnvs->ptrRegion, m_pCnvs->nRegion);");
    PlayAll();
}

}  // namespace lumora
