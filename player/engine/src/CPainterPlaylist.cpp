// CPainter: playlists (canvases shown one after another, each for its own duration, from a
// schedule entry of type "PlayList" or a ".cpls" file started directly) and canvas files started
// directly. A step closes the playing canvas, whose last frame stays on screen, and the next canvas
// is read and played 300 ms later. In a synchronised playlist the host steps the whole group and
// every player starts each canvas at one instant of the group clock.
#include <algorithm>

#include "CPlstSyncMgr.h"
#include "DocumentPath.h"
#include "GroupTimer.h"
#include "MediaPath.h"
#include "PainterShared.h"
#include "XML_Parser.h"
#include "engine/CanvasReader.h"
#include "engine/CanvasZones.h"
#include "engine/DebugLog.h"
#include "engine/PainterWindow.h"
#include "engine/PlayerGlobals.h"
#include "engine/StatusLine.h"

namespace lumora {

using namespace painter;

namespace {
constexpr unsigned kStepMs = 300;
// A step whose canvas still closes looks again after this.
constexpr unsigned kCloseWaitMs = 50;
constexpr unsigned kSyncStartMs = 100;
constexpr unsigned kNoticeMs = 5000;
// The Repeat texts of a playlist that ends after its last canvas: "NONE" as in the repeats of
// schedules and media lists, "false" and "0" as the documents write a flag that is off.
constexpr const char* kNoRepeatTexts[] = {"NONE", "false", "0"};
}  // namespace

bool CPainter::PlaylistRepeats(const std::string& repeat) {
    return std::none_of(std::begin(kNoRepeatTexts), std::end(kNoRepeatTexts),
                        [&](const char* text) { return repeat == text; });
}

size_t CPainter::KeepPlayableCanvases(stPlst& playlist, const std::string& folder) {
    std::vector<stPlstCnvs> kept;
    for (stPlstCnvs& canvas : playlist.ptrCanvas) {
        CString inside;
        if (canvas.Duration == 0) {
            // It would be stepped over at once, again and again.
            writeDebugLog(g_szLogPrefix, "Playlist canvas %s has no duration: skipped", canvas.Name.c_str());
        } else if (!MediaPath::join(folder, canvas.Name, inside)) {
            writeDebugLog(g_szLogPrefix, "Playlist canvas %s lies outside the playlist's folder: skipped",
                          canvas.Name.c_str());
        } else {
            kept.push_back(std::move(canvas));
        }
    }
    playlist.ptrCanvas = std::move(kept);
    playlist.nCanvas = static_cast<int>(playlist.ptrCanvas.size());
    return playlist.ptrCanvas.size();
}

const stPlstCnvs* CPainter::CurrentPlaylistCanvas() const {
    if (!m_bPlaylistRunning || m_nPlstCnt < 0 || m_nPlstCnt >= static_cast<int>(m_stPlst.ptrCanvas.size()))
        return nullptr;
    return &m_stPlst.ptrCanvas[static_cast<size_t>(m_nPlstCnt)];
}

bool CPainter::PlaylistSyncRuns() const { return g_bPlstSync && m_syncMgr; }

bool CPainter::StartPlaylist(const std::string& path) {
    writeDebugLog(g_szLogPrefix, "StartPlaylist");
    if (m_bPlaylistRunning) EndPlaylist();
    m_nPlstCnt = 0;
    m_stPlst.ptrCanvas.clear();
    m_stPlst.nCanvas = 0;
    auto fail = [this](const std::string& why) {
        writeDebugLog(g_szLogPrefix, "%s", why.c_str());
        if (!m_bMsgPlaying) ShowStandbyLogo();
        m_bPlaylistRunning = false;
        m_stPlst.ptrCanvas.clear();
        return false;
    };
    XML_Parser parser;
    if (!parser.Read_PlaylistXML(path, &m_stPlst)) return fail("[ERROR] Fail in Read_PlaylistXML");
    if (KeepPlayableCanvases(m_stPlst, DocumentPath::folderOf(path)) == 0)
        return fail("The playlist has no canvas to play: " + path);
    m_bPlaylistRunning = true;

    if (m_bDirectPlaylist) {
        if (!g_bSync) DeleteSyncManager();
        writeDebugLog(g_szLogPrefix, "SetTimer(TMID_WAITPLST, 0);");
        SetTimer(TMID_WAITPLST, 0);
        return true;
    }
    int64_t nowMs = utcNowMs();
    int64_t nowSeconds = nowMs / 1000;
    LogEntryTimes(nowMs);
    const uint64_t start = m_outSchd.schdStartTime;
    switch (m_outSchd.Type) {
    case SCHD_NORMAL:
    case SCHD_EXPORT: {
        if (!g_bSync) DeleteSyncManager();
        m_bScheduled = true;
        int64_t wait = StartWaitMs(start, nowMs);
        if (wait > 0) {
            if (!m_bMsgPlaying) ShowStandbyLogo();
            if (wait > kMaxTimerSliceMs) writeDebugLog(g_szLogPrefix, "SetTimer(TMID_WAITPLST, USER_TIMER_MAXIMUM);");
            else writeDebugLog(g_szLogPrefix, "SetTimer(TMID_WAITPLST, %ds);", static_cast<int>(wait / 1000));
            m_bPlstStartWait = true;
            ArmStartWait(TMID_WAITPLST);
            return true;
        }
        int64_t remaining =
            static_cast<int64_t>(start) + m_outSchd.duration + GetTimeZoneBias(nowSeconds) - nowSeconds;
        if (remaining <= 0) {
            // Taken within the grace after its end: the next entry follows at once.
            writeDebugLog(g_szLogPrefix, "The playlist's entry has ended");
            FreePlaylist();
            ArmCloseAll();
            return false;
        }
        ArmScheduleEnd(remaining, nullptr);
        writeDebugLog(g_szLogPrefix, "SetTimer(TMID_SCHD, %ds);", static_cast<int>(remaining));
        writeDebugLog(g_szLogPrefix, "SetTimer(TMID_WAITPLST, 0);");
        SetTimer(TMID_WAITPLST, 0);
        return true;
    }
    case SCHD_PLAYNOW:
        if (m_stPlst.SyncInfo.bSyncPlay) {
            // The group starts the playlist: the host once every member has reported
            // (WM_PLSYNCPTM), each player on WM_PLSYNCSTART.
            KillTimer(TMID_WAITPLST);
            KillTimer(TMID_PLAYLIST);
            KillTimer(TMID_PLSTNEXT);
            if (!m_bMsgPlaying) ShowStandbyLogo();
            CreateSyncManager(m_stPlst.SyncInfo);
            OnSyncMsg(4);
            return true;
        }
        if (!g_bSync) DeleteSyncManager();
        if (m_outSchd.duration)
            ArmScheduleEnd(m_outSchd.duration, "SetTimer(m_schdTimer, m_outSchd.duration %dH:%dM:%dS)");
        writeDebugLog(g_szLogPrefix, "SetTimer(TMID_WAITPLST, 0);");
        SetTimer(TMID_WAITPLST, 0);
        return true;
    default:
        // A message entry plays no playlist.
        if (!m_bMsgPlaying) ShowStandbyLogo();
        FreePlaylist();
        return false;
    }
}

void CPainter::ArmPlaylistCanvasTimer() {
    const stPlstCnvs* entry = CurrentPlaylistCanvas();
    if (!entry) return;
    SetTimer(TMID_PLAYLIST, static_cast<unsigned>(std::min<int64_t>(int64_t{entry->Duration} * 1000, kMaxTimerSliceMs)));
}

void CPainter::SetTimerWaitPlist() {
    writeDebugLog(g_szLogPrefix, "SetTimerWaitPlist()");
    if (m_bPlstStartWait) {
        if (StartWaitMs(m_outSchd.schdStartTime, utcNowMs()) > 0) {
            ArmStartWait(TMID_WAITPLST);
            return;
        }
        m_bPlstStartWait = false;
    }
    KillTimer(TMID_WAITPLST);
    if (!m_bPlaylistRunning || m_stPlst.ptrCanvas.empty()) return;
    m_nPlstCnt = 0;
    PlaylistStep();
    ArmPlaylistCanvasTimer();
    writeDebugLog(g_szLogPrefix, "SetTimer(TMID_PLAYLIST, %ds);", static_cast<int>(m_stPlst.ptrCanvas[0].Duration));
    if (m_bDirectPlaylist || (m_outSchd.Type != SCHD_NORMAL && m_outSchd.Type != SCHD_EXPORT)) return;
    int64_t nowMs = utcNowMs();
    int64_t nowSeconds = nowMs / 1000;
    LogEntryTimes(nowMs);
    int64_t remaining =
        static_cast<int64_t>(m_outSchd.schdStartTime) + m_outSchd.duration + GetTimeZoneBias(nowSeconds) - nowSeconds;
    if (remaining < 1) {
        ArmScheduleEnd(0, nullptr);
        writeDebugLog(g_szLogPrefix, "SetTimer(TMID_SCHD, 0);");
        m_nRepeat = 0;
    } else {
        ArmScheduleEnd(remaining, nullptr);
        writeDebugLog(g_szLogPrefix, "SetTimer(TMID_SCHD, %ds);", static_cast<int>(remaining));
    }
}

void CPainter::PlaylistStep() {
    // A canvas waiting for the group's start does not start any more.
    if (m_syncStart) m_syncStart->Cancel();
    // The close must not start the next schedule entry: the next canvas of the list follows.
    if (ClosePlstPlay() || m_bZonesClosed) m_bKeepIdle = true;
    m_bPlstStepPending = true;
    SetTimer(TMID_PLSTNEXT, kStepMs);
}

bool CPainter::ClosePlstPlay() {
    writeDebugLog(g_szLogPrefix, "ClosePlstPlay()");
    if (!m_pCnvs || !m_bPlaying || m_bClosing || m_bZonesClosed) return false;
    SendStatus(STATUS_SCHDENDED);
    m_window->HoldLastFrame();
    StopAll();
    CloseAll();
    ArmCloseAll();
    return true;
}

void CPainter::OnPlaylistNextTimer() {
    if (m_bZonesClosed) {
        // The canvas before still closes; its zones go first.
        SetTimer(TMID_PLSTNEXT, kCloseWaitMs);
        return;
    }
    KillTimer(TMID_PLSTNEXT);
    m_bPlstStepPending = false;
    const stPlstCnvs* entry = CurrentPlaylistCanvas();
    bool started = false;
    if (entry && m_bDirectPlaylist) {
        HideStandbyLogo();
        started = StartCanvasFile(entry->Path, m_strFileDir);
    } else if (entry) {
        started = StartPlaylistCanvas(entry->Path);
    }
    if (!started) {
        if (!m_bMsgPlaying) ShowStandbyLogo();
        m_window->ReleaseLastFrame();
    }
}

void CPainter::DropCanvasNow() {
    KillTimer(TMID_CLOSEALL);
    KillTimer(TMID_RELOADSCHD);
    // No close goes on any more, so none is kept idle.
    m_bClosePending = m_bKeepIdle = false;
    if (m_pCnvs) {
        if (!m_bZonesClosed) m_zones->CloseAll();
        m_zones->DestroyZones(*m_pCnvs, true);
        FreeCanvas();
    }
    m_bPlaying = m_bZonesClosed = m_bClosing = false;
}

bool CPainter::StartPlaylistCanvas(const std::string& canvasPath) {
    m_nRepeat = 0;
    if (m_pCnvs) DropCanvasNow();
    if (!m_canvasReader) return false;
    m_canvasReader->Read(canvasPath, m_strMediaDir, [this, canvasPath](std::unique_ptr<stCnvs> canvas) {
        OnPlaylistCanvasRead(std::move(canvas), canvasPath);
    });
    return true;
}

bool CPainter::PrepareOrDrop() {
    if (Prepare(m_pCnvs.get())) return true;
    // What the preparation made goes at once; nothing waits for the next stop.
    m_zones->CloseAll();
    m_zones->DestroyZones(*m_pCnvs, true);
    FreeCanvas();
    m_bScheduled = false;
    m_nPendingStart = 0;
    if (!m_bMsgPlaying) ShowStandbyLogo();
    return false;
}

void CPainter::OnPlaylistCanvasRead(std::unique_ptr<stCnvs> canvas, const std::string& path) {
    // The last frame of the canvas before stays until this one is on screen (or the standby
    // screen is); a canvas that waits for the group's start lets go of it when it starts.
    bool holdForGroup = false;
    struct ReleaseAtEnd {
        PainterWindow& window;
        const bool& hold;
        ~ReleaseAtEnd() {
            if (!hold) window.ReleaseLastFrame();
        }
    } releaseAtEnd{*m_window, holdForGroup};
    if (!canvas) {
        // The list stays: its next step tries the following canvas.
        if (!m_bMsgPlaying) ShowStandbyLogo();
        writeDebugLog(g_szLogPrefix, " : Fail to read the canvas xml!");
        m_bScheduled = false;
        m_strRecvPath.clear();
        writeDebugLog(g_szLogPrefix, "Fail : StartPlaylistCanvas(%s)", path.c_str());
        return;
    }
    TakeCanvas(std::move(canvas));
    writeDebugLog(g_szLogPrefix, "succeed to read canvas XML");
    m_bScheduled = true;
    HideStandbyLogo();
    ShowPlayerWindow();
    writeDebugLog(g_szLogPrefix, "Playlist PrepareAll");
    writeDebugLog(g_szLogPrefix,
                  "SyncInfo.bSyncPlay=%d, SyncInfo.bIs_Master=%d, SyncInfo.Master_IP=%s, SyncInfo.Master_Channel=%d",
                  SyncInfo.bSyncPlay, SyncInfo.bIs_Master, SyncInfo.Master_IP.c_str(), SyncInfo.Master_Channel);
    if (!PrepareOrDrop()) return;
    m_dwCanvasStart = monotonicMs();
    if (PlaylistSyncRuns() && m_syncMgr->GroupComplete()) {
        // Every player of the group starts it at the time the host set.
        PlayAllAtGroupTime(m_syncMgr->PlayStartUs());
        holdForGroup = true;
    } else if (g_bSync && m_syncMgr && !PlaylistSyncRuns()) {
        // A playlist entry of a synchronised schedule: the master starts it for the group; a
        // player without its group plays it by itself.
        m_syncMgr->SetPreparationTime(0);
        holdForGroup = g_bMaster ? m_syncMgr->PlayNext(0) : (m_syncStart && m_syncStart->Armed());
        if (!holdForGroup) PlayAll();
    } else {
        PlayAll();
    }
    if (m_nPendingStart == 0) {
        SendStatus(STATUS_SCHDSTARTED);
        m_strRecvPath.clear();
    } else {
        m_nPendingStart = 0;
    }
    const stPlstCnvs* entry = CurrentPlaylistCanvas();
    uint32_t entrySeconds = entry ? entry->Duration : 0;
    if (m_pCnvs->Duration == 0) {
        writeDebugLog(g_szLogPrefix, "No canvas duration!!");
        m_nRepeat = -1;
    } else if (entrySeconds == 0) {
        writeDebugLog(g_szLogPrefix, "No schedule duration!!");
        m_nRepeat = -1;
    } else {
        m_nRepeat = static_cast<int>(entrySeconds / m_pCnvs->Duration);
    }
    writeDebugLog(g_szLogPrefix, "Canvas repeat count: %u", static_cast<unsigned>(m_nRepeat));
    m_nEntrySeconds = entrySeconds;
}

void CPainter::SetTimerPlistStart() {
    writeDebugLog(g_szLogPrefix, "SetTimerPlistStart()");
    bool connected = m_syncMgr && m_syncMgr->GroupComplete();
    writeDebugLog(g_szLogPrefix, "m_nPlstCnt=%d, objPlstSyncMgr=%d, g_bPlstSync=%d, g_bPlstHost=%d, g_bPlstSyncConnect=%d",
                  m_nPlstCnt, m_syncMgr ? 1 : 0, g_bPlstSync, g_bPlstHost, connected);
    if (PlaylistSyncRuns()) {
        if (g_bPlstHost) {
            KillTimer(TMID_PLAYLIST);
            // Without its group the host waits: the group starts the list again once complete.
            if (!connected) return;
            m_syncMgr->SetPreparationTime(kSyncPreparationMs);
            m_syncMgr->PlayNext(m_nPlstCnt);
            writeDebugLog(g_szLogPrefix, "m_nPlstCnt=%d", m_nPlstCnt);
        } else if (connected) {
            // A slave steps on WM_PLSYNCNEXT; without its host it steps by itself.
            return;
        }
    }
    if (!CurrentPlaylistCanvas()) return;
    PlaylistStep();
    if (++m_nPlstCnt >= static_cast<int>(m_stPlst.ptrCanvas.size())) {
        m_nPlstCnt = 0;
        if (!PlaylistRepeats(m_stPlst.Repeat)) {
            EndNonRepeatingPlaylist();
            return;
        }
        if (!g_bSync && !PlaylistSyncRuns() && !m_bDirectPlaylist && m_outSchd.Type == SCHD_PLAYNOW &&
            monotonicMs() - m_dwWindowStart > kLongRunMs)
            sendCopyDataMSGtoCM("RqRestartPlayer", m_unLaunChNumber);
    }
    ArmPlaylistCanvasTimer();
}

void CPainter::EndNonRepeatingPlaylist() {
    writeDebugLog(g_szLogPrefix, "The playlist does not repeat (Repeat=%s): it ends", m_stPlst.Repeat.c_str());
    bool direct = m_bDirectPlaylist;
    // Its schedule end goes with it: the next entry has its own.
    KillTimer(TMID_SCHD);
    m_schdTimer = 0;
    m_bKeepIdle = false;
    Escape(false);
    if (!direct) {
        // Nothing closes any more: the next entry starts now.
        if (!m_bPlaying) ArmCloseAll();
        return;
    }
    // A file started directly has no schedule to go on with.
    m_bKeepIdle = m_bPlaying;
    if (!m_bMsgPlaying) ShowStandbyLogo();
}

void CPainter::PlayPlaylistIndex(int index) {
    if (!m_bPlaylistRunning || index < 0 || index >= static_cast<int>(m_stPlst.ptrCanvas.size())) {
        writeDebugLog(g_szLogPrefix, "[WM_PLSYNCNEXT] no playlist canvas %d: ignored", index);
        return;
    }
    KillTimer(TMID_PLAYLIST);
    m_nPlstCnt = index;
    PlaylistStep();
    if (++m_nPlstCnt >= static_cast<int>(m_stPlst.ptrCanvas.size())) m_nPlstCnt = 0;
    ArmPlaylistCanvasTimer();
}

void CPainter::OnPlaylistSyncStart() {
    if (!PlaylistSyncRuns() || !m_bPlaylistRunning) return;
    m_nPlstCnt = 0;
    m_bPlstStartWait = false;
    SetTimer(TMID_WAITPLST, kSyncStartMs);
    writeDebugLog(g_szLogPrefix, "SetTimer(TMID_WAITPLST, %d);", 0);
}

void CPainter::FreePlaylist() {
    m_nPlstCnt = 0;
    m_stPlst.ptrCanvas.clear();
    m_stPlst.nCanvas = 0;
    bool wasRunning = m_bPlaylistRunning;
    m_bPlaylistRunning = false;
    m_bPlstStartWait = false;
    m_bPlstStepPending = false;
    if (wasRunning && PlaylistSyncRuns()) OnSyncMsg(5);
}

void CPainter::EndPlaylist() {
    KillTimer(TMID_WAITPLST);
    KillTimer(TMID_PLAYLIST);
    KillTimer(TMID_PLSTNEXT);
    FreePlaylist();
}

void CPainter::EndPlaylistAtScheduleEnd() {
    m_bKeepIdle = false;
    EndPlaylist();
    if (m_canvasReader && m_canvasReader->Pending()) {
        // The next canvas was being read: it is not played any more.
        m_canvasReader->Cancel();
        m_window->ReleaseLastFrame();
    }
    // Between two canvases nothing closes that could go on with the next entry: it starts now.
    if (!m_bPlaying) ArmCloseAll();
}

bool CPainter::StartCanvasFile(const std::string& canvasPath, const std::string& folder) {
    m_nRepeat = 0;
    if (m_pCnvs) DropCanvasNow();
    if (!m_bPlaylistRunning && !g_bSync) DeleteSyncManager();
    if (!m_canvasReader) return false;
    bool single = !m_bPlaylistRunning;
    m_canvasReader->Read(canvasPath, folder, [this, single](std::unique_ptr<stCnvs> canvas) {
        OnCanvasFileRead(std::move(canvas), single);
    });
    return true;
}

void CPainter::OnCanvasFileRead(std::unique_ptr<stCnvs> canvas, bool single) {
    struct ReleaseAtEnd {
        PainterWindow& window;
        ~ReleaseAtEnd() { window.ReleaseLastFrame(); }
    } releaseAtEnd{*m_window};
    if (!canvas) {
        // Said on screen without waiting for anyone: the box closes itself.
        m_window->ShowTimedNotice("Not supported format.", "Error", kNoticeMs);
        m_bScheduled = false;
        if (!m_bMsgPlaying) ShowStandbyLogo();
        return;
    }
    TakeCanvas(std::move(canvas));
    writeDebugLog(g_szLogPrefix, "succeed to read canvas XML");
    m_bScheduled = true;
    ShowMouseCursor(false);
    g_bBlockMouse = !m_setup.mouseEnable;
    ShowPlayerWindow();
    if (!PrepareOrDrop()) return;
    m_dwCanvasStart = monotonicMs();
    PlayAll();
    m_bDirectCanvas = true;
    SendStatus(STATUS_SCHDSTARTED);
    // It repeats until it is stopped.
    m_nRepeat = -1;
    m_nEntrySeconds = 0;
    if (single && g_bSync) StopMessage();
}

}  // namespace lumora
