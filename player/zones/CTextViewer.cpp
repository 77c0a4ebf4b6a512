/*
 * Lays out a zone's text, moves it and paints it. Lines go into m_block, their measured size goes
 * into m_motion, and each frame-clock tick turns the frame's time into an offset that paint
 * applies. Timers drive the rest: start delay, then Show, then the end of the duration, which
 * blanks the zone and may play it again. m_bBlank decides whether paint draws anything. Create
 * must come before Init, since the layout uses the zone's size, and Init before Play.
 */
#include "CTextViewer.h"

#include "ContentListMachine.h"
#include "DocumentRecords.h"
#include "PlayerLog.h"
#include "TextLines.h"
#include "ZoneGlobals.h"
#include "ZoneHost.h"
#include "ZoneMessages.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace {

// The text zone's flow: speed / 5 pixels per scroll period of 10 ms.
constexpr double kScrollPeriodMs = 10;
// Zones wider than full HD flow twice as fast.
constexpr int kFullHdWidth = 1920;

}  // namespace

CTextViewer::CTextViewer(ZoneHost& host) : m_host(host), m_wnd(host) {}

// DestroyWindow still uses m_timers, so they are released after it. Virtual calls made from here
// resolve to this class: a derived OnDestroy runs only when DestroyWindow was called earlier, as
// CloseZone does.
CTextViewer::~CTextViewer()
{
    DestroyWindow();
    m_timers.reset();
}

bool CTextViewer::Create(const ZoneRect& rect, bool topmost)
{
    m_rcZone = rect;
    m_timers = m_host.makeTimers([this](uint32_t id) { OnTimer(id); });
    if (!m_wnd.create(rect, [this](cairo_t* cr, int w, int h) { paint(cr, w, h); }, topmost))
        return false;
    // The viewer takes no input; it starts blank.
    m_bBlank = true;
    m_fSpeedFactor = rect.width > kFullHdWidth ? 2.0 : 1.0;
    m_bClosed = false;
    return true;
}

// Reads the settings that the text zones share. On false, the font, colour, alignment and effect
// keep their former values.
bool CTextViewer::initCommon(stRegion* region, double scale, TextFont::SizeRule rule)
{
    m_dScale = scale > 0 ? scale : 1;
    m_pFirstContent = region ? region->ptrContent.textCommon(0) : nullptr;
    m_bRepeat = region && region->repeat != 0;
    m_bTrig = false;
    if (!m_pFirstContent)
        return false;
    const stTextCommon& c = *m_pFirstContent;
    m_font.configure(c, m_dScale, rule);
    m_nLineHeight = m_font.lineHeight();
    // Drops the top byte, leaving the red, green and blue bytes that paint takes apart.
    m_clrText = c.color & 0xFFFFFF;
    m_nAlign = c.hAlign == HALIGN_CENTER ? ALIGN_CENTER : c.hAlign == HALIGN_RIGHT ? ALIGN_RIGHT : ALIGN_LEFT;
    // A line space of 15 at scale 2 becomes 7. The cap is applied before the cast, so that a huge
    // value cannot overflow the int.
    m_nLineGap = static_cast<int>(std::min(std::trunc(c.lineSpace / m_dScale), TextFont::kMaxPixels));
    m_nEffect = c.effect;
    return true;
}

bool CTextViewer::Init(stRegion* region, double scale)
{
    const bool hasContent = initCommon(region, scale, TextFont::SizeRule::Points);
    const stTextContent* text = nullptr;
    if (hasContent) {
        auto records = region->ptrContent.records<stTextContent>();
        text = records.empty() ? nullptr : &records[0];
    }
    size_t dropped = 0;
    m_arLines = text ? TextLines::split(text->text, &dropped) : std::vector<std::string>();
    if (dropped)
        writeDebugLog(g_szLogPrefix, " : A text has more than %zu lines: %zu lines are not shown", TextLines::kMaxLines,
                      dropped);
    // Speed 5 gives 0.1 pixel per ms, or 100 pixels a second, and twice that in a zone wider than
    // 1920. It has to be known before layoutLines hands it to m_motion.
    if (hasContent)
        m_fPixelsPerMs = m_pFirstContent->speed / 5.0 * m_fSpeedFactor / kScrollPeriodMs;
    layoutLines();
    takeTimerIds(m_nEffect > EFFECT_NONE ? 3 : 2);
    return true;
}

// Slots beyond count become 0. The flags are cleared without killing anything, so no timer may be
// armed under the old ids: killTimer could no longer reach it.
void CTextViewer::takeTimerIds(int count)
{
    for (int n = 0; n < 5; ++n)
        m_timerIds[n] = n < count ? g_nTextTimerId.take() : 0;
    g_nTextTimerId.wrap();
    m_bStartDelayArmed = m_bDurationArmed = m_bScrollArmed = false;
}

void CTextViewer::layoutLines()
{
    m_block.set(m_arLines, m_font);
    measureBlock();
}

// Takes lines that were laid out elsewhere. Their texts are copied out before the move empties the
// vector, and m_arLines keeps the same count because measureBlock derives the height from it.
void CTextViewer::adoptLines(std::vector<TextLine> lines)
{
    m_arLines.clear();
    for (const TextLine& line : lines)
        m_arLines.push_back(line.text());
    m_block.adopt(std::move(lines), m_font);
    measureBlock();
}

void CTextViewer::measureBlock()
{
    m_nLineHeight = m_font.lineHeight();
    // Never narrower than the zone, so a short line is aligned across the zone's full width while
    // it flows.
    m_nBlockWidth = std::max(m_block.widest(), m_rcZone.width);
    // Kept to half an int, so that the painting's sums of an offset and a line's place cannot wrap.
    const int64_t height = int64_t{m_nLineGap + m_nLineHeight} * static_cast<int64_t>(m_arLines.size());
    // Ten lines with a pitch of 34 make 340 pixels; in a zone 1080 high the block counts as 1080.
    m_nBlockHeight = static_cast<int>(std::clamp<int64_t>(height, m_rcZone.height, INT32_MAX / 2));
    m_motion.setup(m_nEffect, m_fPixelsPerMs, {m_rcZone.width, m_rcZone.height, m_nBlockWidth, m_nBlockHeight});
}

// The flag is what OnTimer tests, so a timer event that arrives after killTimer is ignored.
void CTextViewer::armTimer(uint32_t id, uint32_t periodMs, bool& armed)
{
    if (m_timers)
        m_timers->set(id, periodMs);
    armed = true;
}

void CTextViewer::killTimer(uint32_t id, bool& armed)
{
    if (armed && m_timers)
        m_timers->kill(id);
    armed = false;
}

// With a start delay the zone stays blank until the timer calls Show, and the flow then starts
// over. Without one, a stopped flow resumes at its old place.
bool CTextViewer::Play()
{
    if (!m_pFirstContent)
        return false;
    if (!m_wnd.visible())
        m_wnd.show();
    if (m_pFirstContent->startTime != 0)
        armTimer(m_tmStartDelay, ContentListMachine::delayMs(m_pFirstContent->startTime, 0), m_bStartDelayArmed);
    else
        Show();
    return true;
}

bool CTextViewer::Show()
{
    m_bBlank = false;
    if (!m_pFirstContent)
        return false;
    armTimer(m_tmDuration, ContentListMachine::delayMs(m_pFirstContent->duration, 0), m_bDurationArmed);
    if (m_nEffect < EFFECT_GOLEFT)
        redraw();
    else
        startFlow();
    return true;
}

bool CTextViewer::Stop()
{
    m_bBlank = true;
    if (m_wnd.exists())
        redraw();
    killTimer(m_tmStartDelay, m_bStartDelayArmed);
    killTimer(m_tmDuration, m_bDurationArmed);
    stopFlow();
    return true;
}

void CTextViewer::startFlow()
{
    // For flowing text this flag only means "flowing": no timer is set, as the tick callback does
    // the moving. The m_tickId test keeps a repeated start from adding a second callback.
    m_bScrollArmed = true;
    GtkWidget* widget = m_wnd.widget();
    if (widget && !m_tickId)
        m_tickId = gtk_widget_add_tick_callback(widget, &CTextViewer::onTick, this, nullptr);
    redraw();
}

// The motion is paused before killTimer clears the flag that says it was flowing.
// g_get_monotonic_time has the same time scale as the frame clock, so the pause fits the times
// that tick passes.
void CTextViewer::stopFlow()
{
    if (m_tickId && m_wnd.widget())
        gtk_widget_remove_tick_callback(m_wnd.widget(), m_tickId);
    m_tickId = 0;
    // A stopped flow goes on from where it stood when the zone plays again.
    if (m_bScrollArmed)
        m_motion.pause(g_get_monotonic_time());
    // The date and time zones tick on the scroll timer itself: it goes too, or it would wake the
    // zone every second until the window is destroyed.
    killTimer(m_tmScroll, m_bScrollArmed);
}

int CTextViewer::onTick(GtkWidget*, GdkFrameClock* clock, void* self)
{
    static_cast<CTextViewer*>(self)->tick(gdk_frame_clock_get_frame_time(clock));
    return G_SOURCE_CONTINUE;
}

// A requested restart wins over resuming a pause. The offset follows from the frame's time rather
// than from a step per call, so a late frame does not slow the flow.
void CTextViewer::tick(int64_t frameTimeUs)
{
    if (m_bRestartFlow || !m_motion.started()) {
        m_motion.restart(frameTimeUs);
        m_bRestartFlow = false;
    } else if (m_motion.paused()) {
        m_motion.resume(frameTimeUs);
    }
    const int offset = m_motion.offsetAt(frameTimeUs);
    if (m_frameObserver)
        m_frameObserver(frameTimeUs, offset);
    // At speed 1 in a normal zone a pixel takes 50 ms, so about two of three frames at 60 Hz need
    // no redraw.
    if (offset != m_nOffset) {
        m_nOffset = offset;
        redraw();
    }
}

void CTextViewer::OnTimer(uint32_t id)
{
    if (id == m_tmScroll && m_bScrollArmed) {
        redraw();
    } else if (id == m_tmStartDelay && m_bStartDelayArmed) {
        killTimer(m_tmStartDelay, m_bStartDelayArmed);
        restartFlow();
        Show();
    } else if (id == m_tmDuration && m_bDurationArmed) {
        endOfDuration();
    }
}

// A triggered zone only reports to the main thread and leaves the replay to it, even when repeat
// is set. The tick callback is not removed, so a flow moves on unseen while the zone is blank.
void CTextViewer::endOfDuration()
{
    killTimer(m_tmDuration, m_bDurationArmed);
    m_bBlank = true;
    redraw();
    if (m_bTrig)
        postToMain(WM_CNVSLOOP);
    else if (m_bRepeat)
        Play();
}

bool CTextViewer::postToMain(uint32_t msg)
{
    if (m_host.postThreadMessage(msg, 0, 0))
        return true;
    writeDebugLog(g_szLogPrefix, " : Can't find the ID of main thread. Error Code: %d", m_host.lastPostError());
    return false;
}

// Aligns a line between left and right: 400 pixels centred in 0 to 1920 start at 760. A line wider
// than the space gets a start left of it when centred or right-aligned.
void CTextViewer::drawLine(cairo_t* cr, size_t i, int left, int right, int y) const
{
    if (i >= m_block.size())
        return;
    const int w = m_block.width(i);
    int x = left;
    if (m_nAlign == ALIGN_CENTER)
        x = (left + right) / 2 - w / 2;
    else if (m_nAlign == ALIGN_RIGHT)
        x = right - w;
    m_block.draw(cr, i, x, y);
}

void CTextViewer::paint(cairo_t* cr, int width, int height)
{
    if (m_bBlank || m_block.size() == 0)
        return;
    cairo_set_source_rgb(cr, ((m_clrText >> 16) & 0xFF) / 255.0, ((m_clrText >> 8) & 0xFF) / 255.0,
                         (m_clrText & 0xFF) / 255.0);
    const int pitch = m_nLineGap + m_nLineHeight;
    const size_t lines = m_block.size();
    switch (m_nEffect) {
    case EFFECT_GOLEFT:
    case EFFECT_GORIGHT: {
        // The whole block shifts sideways, and lines are aligned within the block's width, not the
        // zone's.
        const int left = m_nOffset;
        for (size_t i = 0; i < lines && static_cast<int>(i) * pitch < height; ++i)
            drawLine(cr, i, left, left + m_nBlockWidth, static_cast<int>(i) * pitch);
        break;
    }
    case EFFECT_GOUP:
    case EFFECT_GODOWN:
        for (size_t i = 0; i < lines; ++i) {
            const int y = m_nOffset + static_cast<int>(i) * pitch;
            if (y >= height)
                break;
            if (y + pitch > 0)
                drawLine(cr, i, 0, width, y);
        }
        break;
    default:
        // Still text (NONE, and an effect keyword that matched nothing).
        for (size_t i = 0; i < lines && static_cast<int>(i) * pitch < height; ++i)
            drawLine(cr, i, 0, width, static_cast<int>(i) * pitch);
        break;
    }
}

// The flow stops while the widget still exists to remove the callback from, and OnDestroy runs
// before the window goes. A second call finds no window and skips OnDestroy.
void CTextViewer::DestroyWindow()
{
    stopFlow();
    if (m_wnd.exists())
        OnDestroy();
    if (m_timers)
        m_timers->killAll();
    m_bStartDelayArmed = m_bDurationArmed = false;
    m_wnd.destroy();
}

bool CTextViewer::CloseZone()
{
    DestroyWindow();
    // Makes Play and Show return false until the next Init supplies content.
    m_pFirstContent = nullptr;
    m_bClosed = true;
    return true;
}
