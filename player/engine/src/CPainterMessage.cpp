// CPainter: the message overlay, from "StartMsg": the text region of a message canvas drawn over
// whatever plays (or over nothing), placed by the size of the first display. Its background and
// text viewer stay above the zones of every canvas that comes meanwhile; it ends by its timer,
// "StopMsg", a new "StartMsg", Escape or the exit.
#include <algorithm>
#include <cmath>

#include "CTextViewer.h"
#include "CZoneMngr.h"
#include "GtkZoneHost.h"
#include "PainterShared.h"
#include "XML_Parser.h"
#include "engine/CanvasReader.h"
#include "engine/CanvasScale.h"
#include "engine/DebugLog.h"
#include "engine/PlayerGlobals.h"

namespace lumora {

using namespace painter;

namespace {
// The text region of a scaled message is made this much taller.
constexpr double kScaledTextHeight = 1.2;
}  // namespace

ZoneRect CPainter::MessageRect(const stRegion& background, const stRegion& text, int width, int height,
                               double& scale) {
    CanvasScale canvasScale(0, 0, width, height);
    canvasScale.TakeBackground(background);
    scale = canvasScale.scale();
    // Unscaled, the region keeps its own place and size.
    if (scale == 1.0) return ZoneRect{text.X, text.Y, text.Width, text.Height};
    ZoneRect rect = canvasScale.Map(text);
    rect.height = static_cast<int>(std::floor(text.Height * kScaledTextHeight / scale + 0.5));
    return rect;
}

bool CPainter::StartMsg(const std::string& path) {
    StopMessage();
    if (path.empty()) return false;
    StartMessage(path);
    return true;
}

void CPainter::StartMessage(const std::string& path) {
    XML_Parser parser;
    stSchd schedule;
    CString mediaFolder;
    if (!parser.Read_ScheduleXML(path, &schedule, mediaFolder) || schedule.Type != SCHD_MESSAGE ||
        schedule.ptrSchedule.empty()) {
        writeDebugLog(g_szLogPrefix, "No message schedule: %s", path.c_str());
        return;
    }
    const stSchdEntry& entry = schedule.ptrSchedule.front();
    const uint32_t duration = entry.Duration;
    if (!m_msgReader) return;
    // Read beside the loop like every canvas; the overlay comes when it has been read.
    m_msgReader->Read(entry.CanvasPath, mediaFolder, [this, duration](std::unique_ptr<stCnvs> canvas) {
        OnMessageRead(std::move(canvas), duration);
    });
}

void CPainter::OnMessageRead(std::unique_ptr<stCnvs> canvas, uint32_t duration) {
    if (!canvas) {
        writeDebugLog(g_szLogPrefix, "Fail to read the message canvas");
        SendReplyToCM("GotProblem|E002");
        return;
    }
    m_pMsgCnvs = std::move(canvas);
    HideStandbyLogo();
    if (!PlayMessage(*m_pMsgCnvs)) {
        FreeMessageCanvas();
        if (!m_bPlaying) ShowStandbyLogo();
        return;
    }
    ShowPlayerWindow();
    ShowMouseCursor(false);
    g_bBlockMouse = !m_setup.mouseEnable;
    if (duration) {
        m_msgEndAt = monotonicMs() + int64_t{duration} * 1000;
        SetTimer(TMID_STOPMSG, static_cast<unsigned>(std::min<int64_t>(int64_t{duration} * 1000, kMaxTimerSliceMs)));
    }
}

int CPainter::PlayMessage(stCnvs& canvas) {
    if (m_pMsgFrame || m_pMsgViewer) return 0;
    std::vector<stRegion>& regions = canvas.ptrRegion;
    if (regions.empty() || regions[0].type != ZONE_WINDOW) {
        writeDebugLog(g_szLogPrefix, " : The first thing should be a background!");
        return 0;
    }
    if (regions.size() < 2 || regions[1].type != ZONE_TEXT) {
        writeDebugLog(g_szLogPrefix, "The message type isn't text!");
        return 0;
    }
    stRegion& text = regions[1];
    // Every player scales the message by the first display.
    int width = g_stChannelInfo.stDisplay[0].nWidth, height = g_stChannelInfo.stDisplay[0].nHeight;
    const ZoneRect display = DisplayRect();
    if (width <= 0 || height <= 0) {
        width = display.width;
        height = display.height;
    }
    double scale = 1.0;
    ZoneRect rect = MessageRect(regions[0], text, width, height, scale);
    // Zone windows live in the channel's window: the place counts from its display's corner.
    rect.left += display.left;
    rect.top += display.top;

    auto frame = std::make_unique<CZoneMngr>(*m_host);
    if (!frame->Create(rect, 0, true)) {
        writeDebugLog(g_szLogPrefix, "Fail to create a message background!");
        return 0;
    }
    frame->EnableWindow(false);
    frame->Init(&text);
    auto viewer = std::make_unique<CTextViewer>(*m_host);
    if (!viewer->Create(rect, true)) {
        writeDebugLog(g_szLogPrefix, "Fail to create Text Player!");
        frame->DestroyWindow();
        return 0;
    }
    viewer->Init(&text, scale);
    frame->MoveToZone();
    viewer->Play();
    m_pMsgFrame = std::move(frame);
    m_pMsgViewer = std::move(viewer);
    m_bMsgPlaying = true;
    writeDebugLog(g_szLogPrefix, "Message at (%d, %d) %d x %d", rect.left, rect.top, rect.width, rect.height);
    return 1;
}

void CPainter::FreeMessageCanvas() {
    if (!m_pMsgCnvs) return;
    ReleaseCanvasFiles(*m_pMsgCnvs);
    m_pMsgCnvs.reset();
}

int CPainter::StopMessage() {
    writeDebugLog(g_szLogPrefix, "StopMessage() Start");
    // A message still being read is not shown any more.
    if (m_msgReader) m_msgReader->Cancel();
    if (!m_pMsgFrame && !m_pMsgViewer) return 0;
    KillTimer(TMID_STOPMSG);
    if (m_pMsgViewer) {
        m_pMsgViewer->Stop();
        m_pMsgViewer->DestroyWindow();
        m_pMsgViewer.reset();
    }
    if (m_pMsgFrame) {
        m_pMsgFrame->DestroyWindow();
        m_pMsgFrame.reset();
    }
    FreeMessageCanvas();
    m_bMsgPlaying = false;
    return 1;
}

void CPainter::StopMsg() {
    StopMessage();
    if (!m_bPlaying) ShowStandbyLogo();
}

void CPainter::OnStopMsgTimer() {
    int64_t left = m_msgEndAt - monotonicMs();
    if (left > 0) {
        // A message longer than one timer slice: the rest.
        SetTimer(TMID_STOPMSG, static_cast<unsigned>(std::min<int64_t>(left, kMaxTimerSliceMs)));
        return;
    }
    StopMsg();
}

}  // namespace lumora
