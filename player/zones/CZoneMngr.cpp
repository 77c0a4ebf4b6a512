/*
 * Keeps a coloured zone window parked until its region's first content is due, shows it for that
 * content's duration and parks it again. Play either arms the start delay or goes straight to
 * Show; OnTimer links the two and, when repeating, begins the next cycle. Create has to come
 * before Init, which applies the colour to the window, and Init before Play, which uses its list
 * pointer and timer ids.
 */
#include "CZoneMngr.h"

#include "ContentListMachine.h"
#include "DocumentRecords.h"
#include "PlayerLog.h"
#include "ZoneGlobals.h"
#include "ZoneHost.h"

#include <cairo.h>

CZoneMngr::CZoneMngr(ZoneHost& host) : m_host(host), m_wnd(host) {}

CZoneMngr::~CZoneMngr()
{
    // Timers go first: nothing fires into a half-destroyed zone.
    m_timers.reset();
    m_wnd.destroy();
}

bool CZoneMngr::Create(const ZoneRect& rect, int createParam, bool topmost)
{
    m_bLayered = createParam != 0;
    m_rcZone = rect;
    // The timers exist before OnCreate, so a derived class can arm its own there.
    m_timers = m_host.makeTimers([this](uint32_t id) { OnTimer(id); });
    if (!m_wnd.create(rect, [this](cairo_t* cr, int w, int h) { paintBackground(cr, w, h); }, topmost))
        return false;
    m_wnd.parkAt(rect.left, rect.top);
    // On failure DestroyWindow also runs OnDestroy, which therefore has to cope with a
    // half-finished OnCreate.
    if (!OnCreate()) {
        DestroyWindow();
        return false;
    }
    return true;
}

bool CZoneMngr::Init(stRegion* region)
{
    // Borrowed from the region, which must outlive this use; DestroyWindow drops it.
    m_pFirstContent = region ? &region->ptrContent : nullptr;
    m_bRepeat = region && region->repeat != 0;
    m_tmDuration = g_nFrameTimerId.take();
    m_tmStartDelay = g_nFrameTimerId.take();
    g_nFrameTimerId.wrap();
    m_bStartDelayArmed = m_bDurationArmed = false;
    SetBkColor(region ? region->BkColor : 0);
    return true;
}

bool CZoneMngr::SetBkColor(uint32_t argb)
{
    m_bkColor = argb;
    m_bHasBrush = true;
    m_wnd.redraw();
    // A zone that was not made layered (no transparent region) keeps its colour opaque by design:
    // no transparency was asked for, so none failed.
    if (!m_bLayered)
        return false;
    if (!m_wnd.exists()) {
        writeDebugLog(g_szLogPrefix, "Fail to MakeTransparent");
        return false;
    }
    // The top byte is the alpha: 0x80FF0000 gives red at alpha 128.
    m_wnd.setAlpha(static_cast<uint8_t>(argb >> 24));
    return true;
}

void CZoneMngr::paintBackground(cairo_t* cr, int width, int height) const
{
    if (!m_bHasBrush)
        return;
    // The brush itself is opaque; a layered window's alpha is applied to the whole window.
    cairo_set_source_rgb(cr, ((m_bkColor >> 16) & 0xFF) / 255.0, ((m_bkColor >> 8) & 0xFF) / 255.0,
                         (m_bkColor & 0xFF) / 255.0);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
}

bool CZoneMngr::Play()
{
    if (!m_pFirstContent || m_pFirstContent->empty())
        return false;
    if (!m_wnd.visible())
        m_wnd.show();
    const uint32_t start = m_pFirstContent->timing(0).startTime;
    if (start == 0)
        return Show();
    if (m_timers)
        m_timers->set(m_tmStartDelay, ContentListMachine::delayMs(start, 0));
    m_bStartDelayArmed = true;
    return true;
}

bool CZoneMngr::Show()
{
    m_wnd.move(m_rcZone);
    if (!m_pFirstContent || m_pFirstContent->empty())
        return false;
    if (m_timers)
        m_timers->set(m_tmDuration, ContentListMachine::delayMs(m_pFirstContent->timing(0).duration, 0));
    m_bDurationArmed = true;
    return true;
}

void CZoneMngr::OnTimer(uint32_t id)
{
    // The armed flags filter out a tick that arrives after Stop. The duration timer is killed
    // before Play runs, as Play may arm the same id again.
    if (id == m_tmStartDelay && m_bStartDelayArmed) {
        if (m_timers)
            m_timers->kill(id);
        m_bStartDelayArmed = false;
        Show();
    } else if (id == m_tmDuration && m_bDurationArmed) {
        if (m_timers)
            m_timers->kill(id);
        m_bDurationArmed = false;
        m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
        // The start delay counts again: start 5 and duration 10 repeat every 15 seconds, parked
        // for the first 5.
        if (m_bRepeat)
            Play();
    }
}

bool CZoneMngr::Stop()
{
    // The list pointer stays, so Play can start the frame again.
    if (m_wnd.exists())
        m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    if (m_timers) {
        if (m_bStartDelayArmed)
            m_timers->kill(m_tmStartDelay);
        if (m_bDurationArmed)
            m_timers->kill(m_tmDuration);
    }
    m_bStartDelayArmed = m_bDurationArmed = false;
    return true;
}

void CZoneMngr::MoveToZone()
{
    m_wnd.move(m_rcZone);
    m_wnd.show();
}

void CZoneMngr::DestroyWindow()
{
    if (!m_wnd.exists())
        return;
    OnDestroy();
    // The timer set itself stays until the zone is deleted: this may run inside one of its timers.
    if (m_timers)
        m_timers->killAll();
    m_pFirstContent = nullptr;
    m_bStartDelayArmed = m_bDurationArmed = false;
    m_wnd.destroy();
}
