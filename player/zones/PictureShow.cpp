#include "PictureShow.h"

#include "ZoneHost.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {
int g_transitionMs = PictureShow::kTransitionMs;
}

void PictureShow::setTransitionMs(int ms)
{
    g_transitionMs = ms > 0 ? ms : kTransitionMs;
}

PictureShow::PictureShow(ZoneHost& host) : m_wnd(host) {}

PictureShow::~PictureShow()
{
    destroy();
}

bool PictureShow::create(const ZoneRect& rect)
{
    return m_wnd.create(rect, [this](cairo_t* cr, int w, int h) { paint(cr, w, h); });
}

void PictureShow::destroy()
{
    if (m_tickId && m_wnd.widget())
        gtk_widget_remove_tick_callback(m_wnd.widget(), m_tickId);
    m_tickId = 0;
    m_wnd.destroy();
    m_loaded.reset();
    m_picture.reset();
    m_previous.reset();
}

bool PictureShow::load(PictureLoader::Surface picture)
{
    m_loaded = std::move(picture);
    return m_loaded != nullptr;
}

bool PictureShow::start()
{
    if (!m_loaded || !m_wnd.exists())
        return false;
    m_previous = std::move(m_picture);
    m_picture = std::move(m_loaded);
    m_runningEffect = m_effect;
    GtkWidget* widget = m_wnd.widget();
    if (m_runningEffect == 0 || !m_previous || !widget) {
        // No transition (or nothing to come from): the picture is there at once.
        m_progress = 1.0;
        m_previous.reset();
    } else {
        m_progress = 0.0;
        m_transitionStart = -1;
        if (!m_tickId)
            m_tickId = gtk_widget_add_tick_callback(widget, reinterpret_cast<GtkTickCallback>(&PictureShow::onTick), this, nullptr);
    }
    m_wnd.redraw();
    return true;
}

void PictureShow::stop()
{
    if (m_tickId && m_wnd.widget())
        gtk_widget_remove_tick_callback(m_wnd.widget(), m_tickId);
    m_tickId = 0;
    m_progress = 1.0;
    m_previous.reset();
    m_picture.reset();
    m_wnd.redraw();
}

bool PictureShow::isBusy() const
{
    // A transition runs only on screen: a parked or hidden show is never busy.
    return m_progress < 1.0 && m_wnd.widget() && gtk_widget_get_mapped(m_wnd.widget());
}

int PictureShow::onTick(GtkWidget* widget, GdkFrameClock* clock, void* data)
{
    auto* self = static_cast<PictureShow*>(data);
    const int64_t now = gdk_frame_clock_get_frame_time(clock);
    if (self->m_transitionStart < 0)
        self->m_transitionStart = now;
    self->m_progress = std::min(1.0, (now - self->m_transitionStart) / (g_transitionMs * 1000.0));
    gtk_widget_queue_draw(widget);
    if (self->m_progress >= 1.0) {
        self->m_previous.reset();
        self->m_tickId = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void PictureShow::paintPicture(cairo_t* cr, cairo_surface_t* picture, int width, int height, double alpha)
{
    const int pw = cairo_image_surface_get_width(picture);
    const int ph = cairo_image_surface_get_height(picture);
    if (pw <= 0 || ph <= 0 || width <= 0 || height <= 0)
        return;
    cairo_save(cr);
    cairo_scale(cr, static_cast<double>(width) / pw, static_cast<double>(height) / ph);
    cairo_set_source_surface(cr, picture, 0, 0);
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void PictureShow::paint(cairo_t* cr, int width, int height)
{
    ++m_frames;
    m_lastFrameTime = g_get_monotonic_time();
    cairo_set_source_rgb(cr, ((m_backColor >> 16) & 0xFF) / 255.0, ((m_backColor >> 8) & 0xFF) / 255.0,
                         (m_backColor & 0xFF) / 255.0);
    cairo_paint(cr);
    if (!m_picture)
        return;
    if (!m_previous || m_progress >= 1.0) {
        paintPicture(cr, m_picture.get(), width, height, 1.0);
        return;
    }
    const double t = m_progress;
    switch (m_runningEffect) {
    case 2:
    case 3:
    case 4:
    case 5: {
        paintPicture(cr, m_previous.get(), width, height, 1.0);
        double x = 0, y = 0, w = width, h = height;
        if (m_runningEffect == 2)
            w = width * t;
        else if (m_runningEffect == 3)
            x = width * (1 - t), w = width * t;
        else if (m_runningEffect == 4)
            h = height * t;
        else
            y = height * (1 - t), h = height * t;
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        paintPicture(cr, m_picture.get(), width, height, 1.0);
        cairo_restore(cr);
        break;
    }
    default:
        paintPicture(cr, m_previous.get(), width, height, 1.0);
        paintPicture(cr, m_picture.get(), width, height, t);
        break;
    }
}
