#pragma once
// The Flash window of a Flash or touch-folder zone: its Flash control in a window of its own over
// the zone, transparent for a transparent (windowless) region. "Hiding" parks the window; the
// movie is left as it is.

#include "FlashControl.h"
#include "ZoneRect.h"
#include "ZoneWindow.h"

#include <memory>
#include <string>

class ZoneHost;

class FlashWindow {
public:
    explicit FlashWindow(ZoneHost& host) : m_wnd(host) {}
    ~FlashWindow() { destroy(); }

    // Makes the control and its window, parked at the zone's corner; false (with the zone's log
    // line) when there is no control.
    bool create(const ZoneRect& zone, bool windowless, const FlashControl::Factory& factory);
    void destroy();
    bool ready() const { return m_control != nullptr; }

    void show();
    void hide();
    void moveToZone();
    // Loads and plays the movie, or rewinds and plays it when it is `lastMovie` (the one loaded
    // last); false (logged) when it cannot be loaded.
    bool playMovie(const std::string& path, const std::string& lastMovie);

    FlashControl* control() const { return m_control.get(); }
    const ZoneWindow& window() const { return m_wnd; }

private:
    std::unique_ptr<FlashControl> m_control;
    ZoneWindow m_wnd;
    ZoneRect m_rcZone;
    bool m_bWindowless = false;
};
