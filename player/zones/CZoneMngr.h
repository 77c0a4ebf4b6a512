#pragma once
// The zone base: a zone window over its region's rectangle with the region colour behind it. By
// itself it is the canvas background and the frame behind the Flash and text zones; a frame shows
// itself from the first content's start for its duration, and again each cycle when it repeats.
// Every timer of a zone belongs to its window; the window's timer set calls OnTimer.

#include "ContentList.h"
#include "ZoneRect.h"
#include "ZoneTimers.h"
#include "ZoneWindow.h"

#include <cstdint>
#include <memory>

struct stRegion;
class ZoneHost;

class CZoneMngr {
public:
    explicit CZoneMngr(ZoneHost& host);
    virtual ~CZoneMngr();
    CZoneMngr(const CZoneMngr&) = delete;
    CZoneMngr& operator=(const CZoneMngr&) = delete;

    // Creates the zone window at `rect` (desktop pixels) and parks it there. A non-zero create
    // parameter makes the window layered (its colour's alpha applies). A topmost window stays
    // above the zones of later canvases (the message overlay's background). False when it failed.
    bool Create(const ZoneRect& rect, int createParam = 0, bool topmost = false);
    // Frames: list pointer, repeat flag, two timer ids, the region colour. Always true.
    bool Init(stRegion* region);
    // ARGB 0xAARRGGBB: the colour fills the window; the alpha applies to a layered window only.
    // True when the alpha was applied: a plain window stays opaque (false, nothing to log), and a
    // layered one whose window is gone logs "Fail to MakeTransparent" (false).
    bool SetBkColor(uint32_t argb);

    // Frame playback of the first content.
    bool Play();
    bool Show();
    bool Stop();

    // Input stays with the channel window: zone windows are never enabled for it.
    void EnableWindow(bool) {}
    // The background at PlayAll: back to its rectangle, shown.
    void MoveToZone();
    void ShowWindow() { m_wnd.show(); }
    void DestroyWindow();
    bool IsWindow() const { return m_wnd.exists(); }

    const ZoneRect& zoneRect() const { return m_rcZone; }
    const ZoneWindow& window() const { return m_wnd; }
    uint32_t bkColor() const { return m_bkColor; }

protected:
    // WM_CREATE of the derived class: runs after the window exists and was parked. False ends the
    // creation (the window is destroyed again).
    virtual bool OnCreate() { return true; }
    virtual void OnTimer(uint32_t id);
    // WM_DESTROY of the derived class, before the zone window goes.
    virtual void OnDestroy() {}
    void paintBackground(cairo_t* cr, int width, int height) const;

    ZoneHost& m_host;
    ZoneWindow m_wnd;
    std::unique_ptr<ZoneTimers> m_timers;
    ZoneRect m_rcZone;
    bool m_bLayered = false;
    bool m_bHasBrush = false;
    uint32_t m_bkColor = 0;

    // Frame playback.
    const ContentList* m_pFirstContent = nullptr;
    uint32_t m_tmStartDelay = 0;
    uint32_t m_tmDuration = 0;
    bool m_bStartDelayArmed = false;
    bool m_bDurationArmed = false;
    bool m_bRepeat = false;
};
