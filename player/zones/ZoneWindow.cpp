/*
 * Keeps a zone's rectangle and shown flag and carries them over to a GTK widget inside the host's
 * GtkLayout. create() and createWith() first call destroy(), then hand the widget to place(),
 * which enters the window in a stacking list for that layout. Later calls to move(), show() and
 * hide() change the stored state and let apply() bring the widget in line. When apply() maps a
 * widget, restack() reads the list to find its place among its siblings. Without a surface there
 * is no widget, and the same calls just keep the state.
 */
#include "ZoneWindow.h"

#include "ZoneHost.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// The zone windows of each surface in the order they were made: the stacking order. Showing a
// GDK window raises it, so a window that comes on screen is put back below the later ones.
std::map<GtkLayout*, std::vector<ZoneWindow*>>& stacks()
{
    static std::map<GtkLayout*, std::vector<ZoneWindow*>> byLayout;
    return byLayout;
}

// Puts the window directly below the next mapped one in its list. With the list A, B, C and B
// hidden, showing A places it under C. If nothing later is mapped, it stays on top, where showing
// it left it.
void restack(GtkLayout* layout, const ZoneWindow* shown)
{
    GdkWindow* own = gtk_widget_get_window(shown->widget());
    if (!own)
        return;
    auto& stack = stacks()[layout];
    auto it = std::find(stack.begin(), stack.end(), shown);
    if (it == stack.end())
        return;
    for (++it; it != stack.end(); ++it) {
        GtkWidget* above = (*it)->widget();
        if (above && gtk_widget_get_mapped(above)) {
            gdk_window_restack(own, gtk_widget_get_window(above), FALSE);
            return;
        }
    }
}

gboolean drawZone(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    auto* painter = static_cast<ZoneWindow::Painter*>(data);
    if (*painter)
        (*painter)(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    // TRUE ends the signal's emission, so GTK's own draw handler does not run after the painter.
    return TRUE;
}

}  // namespace

ZoneWindow::~ZoneWindow()
{
    destroy();
}

bool ZoneWindow::create(const ZoneRect& rect, Painter painter, bool topmost)
{
    destroy();
    m_painter = std::move(painter);
    m_rect = rect;
    m_visible = false;
    m_exists = true;
    m_topmost = topmost;
    if (m_host.surface()) {
        GtkWidget* area = gtk_drawing_area_new();
        gtk_widget_set_app_paintable(area, TRUE);
        // The handler holds the address of m_painter, which stays valid because a ZoneWindow
        // cannot be copied; destroy() disconnects by this same pointer.
        g_signal_connect(area, "draw", G_CALLBACK(drawZone), &m_painter);
        place(area, rect, nullptr);
    }
    return true;
}

bool ZoneWindow::createWith(const ZoneRect& rect, GtkWidget* widget, const ZoneWindow* below)
{
    destroy();
    m_painter = nullptr;
    m_rect = rect;
    m_visible = false;
    m_exists = true;
    m_topmost = false;
    if (m_host.surface() && widget)
        place(widget, rect, below);
    return true;
}

void ZoneWindow::place(GtkWidget* widget, const ZoneRect& rect, const ZoneWindow* below)
{
    GtkLayout* layout = m_host.surface();
    m_widget = widget;
    // This reference keeps the widget alive until destroy() releases it, even if the layout drops
    // its own first.
    g_object_ref_sink(m_widget);
    // Layout coordinates are relative to the host's origin: left 2000 with originX 1920 gives x
    // 80.
    gtk_layout_put(layout, m_widget, rect.left - m_host.originX(), rect.top - m_host.originY());
    // Just above `below`; else a window that is not topmost goes below the first topmost one.
    auto& stack = stacks()[layout];
    auto at = std::find(stack.begin(), stack.end(), below);
    if (below && at != stack.end())
        ++at;
    else
        at = m_topmost ? stack.end()
                       : std::find_if(stack.begin(), stack.end(), [](const ZoneWindow* w) { return w->topmost(); });
    // With A and a topmost T in the list, a new ordinary window B goes before T, giving A, B, T.
    stack.insert(at, this);
    apply();
}

void ZoneWindow::raiseTopmost(GtkLayout* layout)
{
    auto found = stacks().find(layout);
    if (found == stacks().end())
        return;
    // Raising from the bottom of the list upwards keeps the topmost windows in their order among
    // themselves.
    for (const ZoneWindow* window : found->second) {
        GtkWidget* widget = window->widget();
        if (window->topmost() && widget && gtk_widget_get_mapped(widget))
            gdk_window_raise(gtk_widget_get_window(widget));
    }
}

void ZoneWindow::destroy()
{
    if (m_widget) {
        for (auto& [layout, stack] : stacks())
            stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
        g_signal_handlers_disconnect_by_data(m_widget, &m_painter);
        // The widget may have lost its parent already; then only the reference is left to release.
        if (GtkWidget* parent = gtk_widget_get_parent(m_widget))
            gtk_container_remove(GTK_CONTAINER(parent), m_widget);
        g_object_unref(m_widget);
        m_widget = nullptr;
    }
    m_exists = false;
    m_visible = false;
}

void ZoneWindow::move(const ZoneRect& rect)
{
    // Compared before m_rect is overwritten; a pure change of position queues no redraw here.
    const bool resized = rect.width != m_rect.width || rect.height != m_rect.height;
    m_rect = rect;
    apply();
    if (resized)
        redraw();
}

void ZoneWindow::show()
{
    m_visible = true;
    apply();
}

void ZoneWindow::hide()
{
    m_visible = false;
    apply();
}

void ZoneWindow::setAlpha(uint8_t alpha)
{
    // The value is not stored, so a call made before the widget exists has no later effect.
    if (m_widget)
        gtk_widget_set_opacity(m_widget, alpha / 255.0);
}

void ZoneWindow::redraw()
{
    if (m_widget)
        gtk_widget_queue_draw(m_widget);
}

void ZoneWindow::redrawWithBelow()
{
    if (!m_widget)
        return;
    GtkWidget* parent = gtk_widget_get_parent(m_widget);
    if (!parent || m_rect.empty()) {
        redraw();
        return;
    }
    // Queued on the parent, in its coordinates, so that the siblings under this rectangle are
    // drawn as well.
    gtk_widget_queue_draw_area(parent, m_rect.left - m_host.originX(), m_rect.top - m_host.originY(), m_rect.width,
                               m_rect.height);
}

void ZoneWindow::apply()
{
    if (!m_widget)
        return;
    if (m_rect.empty()) {
        // Parked: a widget cannot be 0 x 0, so it leaves the screen instead.
        gtk_widget_hide(m_widget);
        return;
    }
    if (GtkWidget* parent = gtk_widget_get_parent(m_widget))
        gtk_layout_move(GTK_LAYOUT(parent), m_widget, m_rect.left - m_host.originX(), m_rect.top - m_host.originY());
    gtk_widget_set_size_request(m_widget, m_rect.width, m_rect.height);
    // Only the step from unmapped to mapped raises the window, so a move of one already on screen
    // leaves the stacking alone.
    const bool wasMapped = gtk_widget_get_mapped(m_widget);
    gtk_widget_set_visible(m_widget, m_visible);
    if (!wasMapped && gtk_widget_get_mapped(m_widget))
        restack(m_host.surface(), this);
}
