#include "ZoneWindow.h"

#include "ZoneHost.h"

#include <gtk/gtk.h>

namespace {

gboolean drawZone(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    auto* painter = static_cast<ZoneWindow::Painter*>(data);
    if (*painter)
        (*painter)(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    return TRUE;
}

}  // namespace

ZoneWindow::~ZoneWindow()
{
    destroy();
}

bool ZoneWindow::create(const ZoneRect& rect, Painter painter)
{
    destroy();
    m_painter = std::move(painter);
    m_rect = rect;
    m_visible = false;
    m_exists = true;
    if (GtkLayout* layout = m_host.surface()) {
        m_widget = gtk_drawing_area_new();
        g_object_ref_sink(m_widget);
        gtk_widget_set_app_paintable(m_widget, TRUE);
        g_signal_connect(m_widget, "draw", G_CALLBACK(drawZone), &m_painter);
        gtk_layout_put(layout, m_widget, rect.left - m_host.originX(), rect.top - m_host.originY());
        apply();
    }
    return true;
}

void ZoneWindow::destroy()
{
    if (m_widget) {
        g_signal_handlers_disconnect_by_data(m_widget, &m_painter);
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
    if (m_widget)
        gtk_widget_set_opacity(m_widget, alpha / 255.0);
}

void ZoneWindow::redraw()
{
    if (m_widget)
        gtk_widget_queue_draw(m_widget);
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
    gtk_widget_set_visible(m_widget, m_visible);
}
