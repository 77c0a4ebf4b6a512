#pragma once
// Tells when a point of an X screen changes colour, by the X server's own clock: the server
// reports every change of the screen (DAMAGE) with the time it made it, so the moment a frame
// reached the screen is known without polling the screen and without the watcher's own delays.
// The servers' clock is the machine's monotonic clock in milliseconds.

#include "SyncPlayersKit.h"

#include <X11/extensions/Xdamage.h>

#include <cstdint>
#include <string>

class ScreenChangeWatch {
public:
    ScreenChangeWatch(const std::string& display, int x, int y) : m_x(x), m_y(y) {
        m_display = XOpenDisplay(display.c_str());
        if (!m_display) return;
        int error = 0;
        if (!XDamageQueryExtension(m_display, &m_damageEvent, &error)) return;
        m_damage = XDamageCreate(m_display, DefaultRootWindow(m_display), XDamageReportRawRectangles);
        XFlush(m_display);
        m_colour = pixel();
    }
    ~ScreenChangeWatch() {
        if (!m_display) return;
        if (m_damage) XDamageDestroy(m_display, m_damage);
        XCloseDisplay(m_display);
    }
    ScreenChangeWatch(const ScreenChangeWatch&) = delete;
    ScreenChangeWatch& operator=(const ScreenChangeWatch&) = delete;

    bool ok() const { return m_damage != 0; }
    int fd() const { return m_display ? ConnectionNumber(m_display) : -1; }

    struct Change {
        long colour;
        int64_t serverMs;  // when the server changed it
    };

    // Reads what the server has sent; true with `change` when the point took a new colour.
    bool next(Change& change) {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != m_damageEvent + XDamageNotify) continue;
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const XRectangle& area = damage.area;
            if (m_x < area.x || m_y < area.y || m_x >= area.x + area.width || m_y >= area.y + area.height) continue;
            long colour = pixel();
            if (colour == m_colour) continue;
            m_colour = colour;
            change = {colour, static_cast<int64_t>(damage.timestamp)};
            return true;
        }
        return false;
    }

private:
    long pixel() { return sync_players::rootPixel(m_display, m_x, m_y); }

    Display* m_display = nullptr;
    Damage m_damage = 0;
    int m_damageEvent = 0;
    int m_x, m_y;
    long m_colour = -1;
};
