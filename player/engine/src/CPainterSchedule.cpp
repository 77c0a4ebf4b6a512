// CPainter: schedule running. A schedule is read, its first entry that has not ended is taken,
// its canvas is read off the main loop, and the entry waits for its start, plays and ends; a stop
// or an Escape ends it and reports why.
#include <algorithm>
#include <ctime>

#include "CPlstSyncMgr.h"
#include "CScheduler.h"
#include "PainterShared.h"
#include "engine/CanvasReader.h"
#include "engine/CanvasZones.h"
#include "engine/DebugLog.h"
#include "engine/PainterWindow.h"
#include "engine/PlayerGlobals.h"
#include "engine/ScreenCapture.h"
#include "engine/StatusLine.h"

namespace lumora {

using namespace painter;

namespace {
constexpr unsigned kStartSchdMs = 100;
constexpr unsigned kSyncPlayFirstMs = 100;
constexpr int64_t kExpiredNoticeWindowMs = 10000;
constexpr unsigned kExpiredNoticeMs = 5000;
constexpr int64_t kEndedGraceSeconds = 3;

const char* const kNull = "null";
}  // namespace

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

void CPainter::TakeScheduleSync() {
    // A synchronised schedule gets a sync manager of its own; any other leaves its group.
    if (g_bSync) CreateSyncManager(SyncInfo);
    else DeleteSyncManager();
}

bool CPainter::StartSchd(const std::string& path) {
    int channel = g_stChannelInfo.channel_number;
    if (channel >= 0 && channel < static_cast<int>(m_dwRecvTick.size())) m_dwRecvTick[channel] = monotonicMs();
    m_dwLastSchdRecv = monotonicMs();
    Escape(false);
    KeepIdleAfterStop();
    if (path.empty()) return false;
    ++m_nPendingStart;
    m_strRecvPath = path;
    if (CanvasBusy()) {
        SetTimer(TMID_STARTSCHD, kStartSchdMs);
        return true;
    }
    if (m_nPendingStart > 0) --m_nPendingStart;
    if (!ReadSchedule()) return false;
    TakeScheduleSync();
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
    // A start command like "StartSchd": the long-run rule counts from it.
    int channel = g_stChannelInfo.channel_number;
    if (channel >= 0 && channel < static_cast<int>(m_dwRecvTick.size())) m_dwRecvTick[channel] = monotonicMs();
    Escape(false);
    KeepIdleAfterStop();
    // A file started directly is no schedule entry.
    m_bPlaylistEntry = false;
    KillTimer(TMID_SCHDSTART);
    m_nSchdStartTimer = 0;
    SetTimer(TMID_STARTSCHD, kStartSchdMs);
    return true;
}

void CPainter::OnStartSchdTimer() {
    if (CanvasBusy()) return;
    KillTimer(TMID_STARTSCHD);
    if (m_bDirectFile) {
        m_nPendingStart = 0;
        if (m_bDirectPlaylist) {
            StartPlaylist(m_strRecvPath);
        } else {
            HideStandbyLogo();
            if (!StartCanvasFile(m_strRecvPath, m_strFileDir)) ShowStandbyLogo();
        }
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
    TakeScheduleSync();
    StartNextSchedule();
}

int CPainter::StartNextSchedule() {
    ShowMouseCursor(false);
    g_bBlockMouse = !m_setup.mouseEnable;
    int lastType = m_outSchd.Type;
    if (FirstUnexpired(*m_scheduler, m_outSchd, utcNowMs() / 1000)) {
        if (!m_bMsgPlaying) ShowStandbyLogo();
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
    m_bDirectPlaylist = false;
    if (m_outSchd.CanvasType == "PlayList") {
        m_bPlaylistEntry = true;
        StartPlaylist(m_outSchd.CanvasPath);
    } else {
        m_bPlaylistEntry = false;
        // A playlist's group ends with it; a synchronised schedule keeps its own.
        if (!g_bSync) DeleteSyncManager();
        StartScheduleCanvas(m_outSchd.CanvasPath);
    }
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

void CPainter::LogEntryTimes(int64_t nowMs) const {
    writeDebugLog(g_szLogPrefix, "The beginning time --> %s",
                  formatLocal(m_outSchd.schdStartTime, "%Y/%m/%d(%a), %H:%M:%S").c_str());
    writeDebugLog(g_szLogPrefix, "The duration --> %u day(s) %s", m_outSchd.duration / 86400,
                  formatLocal(m_outSchd.duration % 86400, "%H:%M:%S").c_str());
    writeDebugLog(g_szLogPrefix, "The current time --> %s",
                  formatLocal(static_cast<uint64_t>(nowMs / 1000 - GetTimeZoneBias(nowMs / 1000)),
                              "%Y/%m/%d(%a), %H:%M:%S").c_str());
}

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
        if (!m_bMsgPlaying) ShowStandbyLogo();
        writeDebugLog(g_szLogPrefix, " : Fail to read the canvas xml!");
        m_bScheduled = false;
        m_strRecvPath.clear();
        m_nPendingStart = 0;
        return;
    }
    TakeCanvas(std::move(canvas));
    writeDebugLog(g_szLogPrefix, "succeed to read canvas XML");
    int64_t nowMs = utcNowMs();
    uint64_t start = m_outSchd.schdStartTime;
    LogEntryTimes(nowMs);

    switch (m_outSchd.Type) {
    case SCHD_NORMAL:
    case SCHD_EXPORT: {
        m_bScheduled = true;
        if (StartWaitMs(start, nowMs) > 0) {
            if (!m_bMsgPlaying) ShowStandbyLogo();
            m_nSchdStartTimer = 1;
            ArmStartWait(TMID_SCHDSTART);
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
        SetEntryRepeat("No canvas duration!!", "No schedule duration!!", "Canvas repeat count: %u");
        return;
    default:
        if (!m_bMsgPlaying) ShowStandbyLogo();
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
            // Kept positive: a count past the int's range would read as "repeat for ever" (-1).
            m_nRepeat = static_cast<int>(std::min<uint32_t>(m_outSchd.duration / m_pCnvs->Duration, INT32_MAX));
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
    if (!PrepareOrDrop()) return false;
    m_dwCanvasStart = monotonicMs();
    // In a synchronised schedule the group starts the canvas (TMID_SYNCPLAYALL on the master).
    if (g_bSync && m_syncMgr) SetTimer(TMID_SYNCPLAYALL, kSyncPlayFirstMs);
    else PlayAll();
    return true;
}

void CPainter::ArmStartWait(unsigned timer) {
    // 64-bit milliseconds from the clock each time, armed in slices a window timer can hold.
    int64_t wait = StartWaitMs(m_outSchd.schdStartTime, utcNowMs());
    SetTimer(timer, static_cast<unsigned>(std::clamp<int64_t>(wait, 1, kMaxTimerSliceMs)));
}

void CPainter::OnScheduleStartTimer() {
    if (!m_nSchdStartTimer || !m_pCnvs) {
        KillTimer(TMID_SCHDSTART);
        return;
    }
    if (StartWaitMs(m_outSchd.schdStartTime, utcNowMs()) > 0) {
        ArmStartWait(TMID_SCHDSTART);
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
    if (!logFormat) return;
    writeDebugLog(g_szLogPrefix, logFormat, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
}

void CPainter::OnScheduleEndTimer() {
    int64_t left = m_schdEndAt - monotonicMs();
    if (m_schdTimer && left > 0) {
        // A duration longer than one timer slice: the rest.
        SetTimer(TMID_SCHD, static_cast<unsigned>(std::min<int64_t>(left, kMaxTimerSliceMs)));
        return;
    }
    SetTimerScheduleEnd();
}

void CPainter::SetTimerScheduleEnd() {
    writeDebugLog(g_szLogPrefix, "SetTimerScheduleEnd()");
    g_bReceiveCanvas = false;
    if ((g_bMaster || g_bPlstHost) && m_syncMgr) m_syncMgr->kx_ipc_send_serverstop();
    KillTimer(TMID_SCHD);
    m_schdTimer = 0;
    if (m_bPlaylistRunning) EndPlaylistAtScheduleEnd();
    // A canvas still waiting for its group's start ends too: its zones go and the next entry follows.
    if (!ZonesLive()) return;
    SendStatus(STATUS_SCHDENDED);
    m_window->HoldLastFrame();
    StopAll();
    CloseAll();
    ArmCloseAll();
}

int CPainter::Escape(bool user) {
    writeDebugLog(g_szLogPrefix, "Escape(%d)", user ? 1 : 0);
    writeDebugLog(g_szLogPrefix, "m_bPlaying=%d, m_bClosing=%d", m_bPlaying, m_bClosing);
    if (m_bPlaylistRunning) EndPlaylist();
    EscapeSync(false);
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
    // Zones already closed and waiting to be destroyed count as stopped; zones prepared for a
    // group start that has not come yet are stopped like playing ones.
    if (!ZonesLive()) {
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
        EscapeSync(true);
        SendStatus(STATUS_ESCKEYON);
    } else {
        SendStatus(STATUS_SCHDENDED);
    }
    KillTimer(TMID_SCHD);
    m_schdTimer = 0;
    writeDebugLog(g_szLogPrefix, "[ESCAPE] StopAll(), CloseAll()");
    StopAll();
    CloseAll();
    ArmCloseAll();
    return 1;
}

bool CPainter::ZonesLive() const {
    return m_pCnvs && !m_bClosing && !m_bZonesClosed && (m_bPlaying || !m_zones->empty());
}

bool CPainter::CanvasBusy() const { return m_bPlaying || m_bClosePending; }

void CPainter::KeepIdleAfterStop() {
    // The close that a stop began, or found under way, must not go on with the schedule. A stop
    // with nothing closing leaves nothing to keep idle: a flag left set would hold back the
    // entry after the next start's first one.
    m_bKeepIdle = m_bClosePending;
}

int CPainter::StopSchd() {
    m_bStopRequested = true;
    StopSyncGroup();
    int stopped = Escape(false);
    KeepIdleAfterStop();
    if (!stopped) return 1;
    if (m_bMsgPlaying) return 1;
    if (m_setup.startHidden) m_setup.startHidden = false;
    else ShowStandbyLogo();
    return 1;
}

int CPainter::ClosePlayer() {
    Escape(false);
    KeepIdleAfterStop();
    StopMsg();
    HideStandbyLogo();
    if (m_window->IsVisible()) m_window->Hide();
    g_bBlockMouse = false;
    ShowMouseCursor(true);
    return 1;
}

void CPainter::StartCapture() {
    writeDebugLog(g_szLogPrefix, "CPainter::StartCapture");
    ScreenCapture::Begin([this] { sendCopyDataMSGtoHalvex(kAgentData, "AckCaptureOverlay"); });
}

}  // namespace lumora
