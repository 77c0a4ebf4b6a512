#pragma once
// The text zone (region type 11) and the base of the date, time, RSS and data-service zones: a
// window over the region's frame (a CZoneMngr of the same rectangle, made first) that draws only
// its glyphs, so the frame's colour shows between the letters. The text stands still or flows
// left, right, up or down; a flowing text moves on the window's frame clock by the time elapsed,
// leaves the zone and comes back in from the opposite edge. Only the region's first content is
// shown: from its start time for its duration, again each cycle when the region repeats; the
// trigger zone reports the end of its duration (WM_CNVSLOOP) instead of repeating.
//
// Canvas: new -> CreateZone(rect) -> InitZone(region, scale) -> [SetTrigger] -> StartZone (Play)
// ... StopZone -> CloseZone -> delete.
//
// Message overlay over whatever canvas plays (or none): make the frame and the viewer topmost at
// the overlay's rectangle, so that they stay above the zones of every later canvas, then give both
// the message canvas's text region (its stTextContent holds the text, font, size, colour, style,
// alignment and flow) and show them:
//     frame.Create(rect, 0, true); frame.Init(&region); frame.EnableWindow(false);
//     viewer.Create(rect, true);   viewer.Init(&region, scale);
//     frame.MoveToZone();          viewer.Play();
// and to end it: viewer.Stop(); viewer.DestroyWindow(); frame.DestroyWindow(); then delete both.

#include "CanvasZone.h"
#include "ContentRecords.h"
#include "FlowMotion.h"
#include "TextBlock.h"
#include "TextFont.h"
#include "ZoneRect.h"
#include "ZoneTimers.h"
#include "ZoneWindow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct stRegion;
class ZoneHost;
typedef struct _GdkFrameClock GdkFrameClock;

class CTextViewer : public CanvasZone {
public:
    explicit CTextViewer(ZoneHost& host);
    ~CTextViewer() override;
    CTextViewer(const CTextViewer&) = delete;
    CTextViewer& operator=(const CTextViewer&) = delete;

    // CanvasZone
    bool CreateZone(const ZoneRect& rect, int) override { return Create(rect); }
    bool InitZone(stRegion* region, double scale) override { return Init(region, scale); }
    void SetTrigger() override { m_bTrig = true; }
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override;
    bool ZoneClosed() const override { return m_bClosed; }

    // The viewer window at `rect` (desktop pixels), not shown yet; topmost for a message overlay.
    bool Create(const ZoneRect& rect, bool topmost = false);
    // The region's first content at the canvas scale (fonts and spacing shrink with it).
    virtual bool Init(stRegion* region, double scale);
    // Shows the window; the text after the content's start time.
    bool Play();
    // The text on screen for the content's duration.
    virtual bool Show();
    // Nothing shown any more, every timer killed.
    bool Stop();
    void DestroyWindow();

    enum Align { ALIGN_LEFT, ALIGN_CENTER, ALIGN_RIGHT };

    // What the zone shows, for the tests and the log.
    const std::vector<std::string>& lines() const { return m_arLines; }
    bool blank() const { return m_bBlank; }
    bool flowing() const { return m_bScrollArmed; }
    int blockWidth() const { return m_nBlockWidth; }
    int blockHeight() const { return m_nBlockHeight; }
    int lineHeight() const { return m_nLineHeight; }
    int lineGap() const { return m_nLineGap; }
    double pixelsPerMs() const { return m_fPixelsPerMs; }
    const TextFont& font() const { return m_font; }
    const ZoneWindow& window() const { return m_wnd; }
    const ZoneRect& zoneRect() const { return m_rcZone; }
    uint32_t timerId(int n) const { return n < 5 ? m_timerIds[n] : 0; }
    // Called with each frame's time (microseconds) and the flow's offset while the text flows.
    void setFrameObserver(std::function<void(int64_t, int)> observer) { m_frameObserver = std::move(observer); }

protected:
    virtual void OnTimer(uint32_t id);
    virtual void OnDestroy() {}
    virtual void paint(cairo_t* cr, int width, int height);

    // The steps every viewer's Init shares: first content, repeat, font (by `rule`), colour,
    // alignment, line gap and effect.
    bool initCommon(stRegion* region, double scale, TextFont::SizeRule rule);
    // `count` ids from the family's counter into m_timerIds (duration, start delay, scroll, ...).
    void takeTimerIds(int count);
    void armTimer(uint32_t id, uint32_t periodMs, bool& armed);
    void killTimer(uint32_t id, bool& armed);
    // Lays the lines out again and measures the block (at least the zone's size).
    void layoutLines();
    // Takes over lines prepared beside the main loop in the zone's font, as the new m_arLines.
    void adoptLines(std::vector<TextLine> lines);
    void measureBlock();
    // The flow runs (on a display: on the frame clock) or stops; a restart puts the block back at
    // its rest position at the next frame.
    void startFlow();
    void stopFlow();
    void restartFlow() { m_bRestartFlow = true; }
    // The end of the duration: blank, then the trigger's report or the repeat.
    void endOfDuration();
    bool postToMain(uint32_t msg);
    // The viewer has no background of its own: what lies below it is drawn again with it.
    void redraw() { m_wnd.redrawWithBelow(); }
    // Draws one line aligned in the reference span [left, right) at height y.
    void drawLine(cairo_t* cr, size_t i, int left, int right, int y) const;

    ZoneHost& m_host;
    ZoneWindow m_wnd;
    std::unique_ptr<ZoneTimers> m_timers;
    ZoneRect m_rcZone;
    bool m_bClosed = false;

    const stTextCommon* m_pFirstContent = nullptr;
    double m_dScale = 1;
    TextFont m_font;
    TextBlock m_block;
    std::vector<std::string> m_arLines;
    uint32_t m_clrText = 0;  // 0xRRGGBB
    int m_nAlign = ALIGN_LEFT;
    int m_nLineGap = 0;
    int m_nLineHeight = 0;
    int m_nEffect = 0;
    double m_fSpeedFactor = 1;
    // Flow speed: the text zone moves speed / 5 pixels per 10 ms; the others 1 pixel per period.
    double m_fPixelsPerMs = 0;
    int m_nBlockWidth = 0;
    int m_nBlockHeight = 0;
    int m_nServiceIndex = 0;

    // Timer ids: 0 duration, 1 start delay, 2 scroll (the date and time zones' second tick), then
    // the class's own.
    uint32_t m_timerIds[5] = {};
    uint32_t& m_tmDuration = m_timerIds[0];
    uint32_t& m_tmStartDelay = m_timerIds[1];
    uint32_t& m_tmScroll = m_timerIds[2];
    bool m_bStartDelayArmed = false;
    bool m_bDurationArmed = false;
    bool m_bScrollArmed = false;

    bool m_bBlank = false;
    bool m_bRepeat = false;
    bool m_bTrig = false;

private:
    static int onTick(GtkWidget* widget, GdkFrameClock* clock, void* self);
    void tick(int64_t frameTimeUs);

    FlowMotion m_motion;
    int m_nOffset = 0;
    bool m_bRestartFlow = true;
    unsigned m_tickId = 0;
    std::function<void(int64_t, int)> m_frameObserver;
};
