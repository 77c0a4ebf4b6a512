#pragma once
// One zone window: a child widget of the channel's toplevel, stacked above the windows made
// before it. It keeps the Windows geometry (a rectangle, a shown flag) and puts the widget on
// screen only while it is shown and not parked; "parked" is the size 0 x 0 at its corner. Without
// a display (a host without surface) the geometry is kept all the same, so the zones run headless.

#include "ZoneRect.h"

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkLayout GtkLayout;
typedef struct _cairo cairo_t;
class ZoneHost;

class ZoneWindow {
public:
    // Draws the client area (width x height pixels, origin at its top-left corner).
    using Painter = std::function<void(cairo_t* cr, int width, int height)>;

    explicit ZoneWindow(ZoneHost& host) : m_host(host) {}
    ~ZoneWindow();
    ZoneWindow(const ZoneWindow&) = delete;
    ZoneWindow& operator=(const ZoneWindow&) = delete;

    // Creates the window at `rect`, not shown, above every window created before it. A topmost
    // window stays above every window that is not topmost, including those created after it
    // (the message overlay over the canvases that follow).
    bool create(const ZoneRect& rect, Painter painter, bool topmost = false);
    // The same with a widget of the caller's (one with a window of its own) in place of the
    // drawing area, stacked just above `below` (as create() does when null); the zone window
    // takes a reference on it. Without a display the widget is not used.
    bool createWith(const ZoneRect& rect, GtkWidget* widget, const ZoneWindow* below = nullptr);
    void destroy();
    bool exists() const { return m_exists; }

    void move(const ZoneRect& rect);
    void park() { move({m_rect.left, m_rect.top, 0, 0}); }
    void parkAt(int left, int top) { move({left, top, 0, 0}); }
    void show();
    void hide();
    // Whole-window alpha (a layered window's constant alpha), 0 .. 255.
    void setAlpha(uint8_t alpha);
    void redraw();
    // For a window that draws no background: the windows below it are drawn again over its
    // rectangle too, so that nothing of its last picture stays behind.
    void redrawWithBelow();

    // Puts the topmost windows of `layout` back above everything else in it (a widget that the
    // channel window lays over its zones, say).
    static void raiseTopmost(GtkLayout* layout);

    const ZoneRect& rect() const { return m_rect; }
    bool visible() const { return m_visible; }
    bool parked() const { return m_rect.empty(); }
    bool onScreen() const { return m_exists && m_visible && !m_rect.empty(); }
    bool topmost() const { return m_topmost; }
    GtkWidget* widget() const { return m_widget; }

private:
    void place(GtkWidget* widget, const ZoneRect& rect, const ZoneWindow* below);
    void apply();

    ZoneHost& m_host;
    GtkWidget* m_widget = nullptr;
    Painter m_painter;
    ZoneRect m_rect;
    bool m_exists = false;
    bool m_visible = false;
    bool m_topmost = false;
};
