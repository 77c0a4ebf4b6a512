/*
 * Shows one picture filling a window and brings in the next at once, by a wipe or by a cross-fade.
 * load() keeps a decoded picture aside; start() makes it the current one and keeps the one it
 * replaces to come from. While a transition runs, onTick() turns frame time into a progress from 0
 * to 1 and queues a redraw, and paint() builds the frame from both pictures and that progress. At
 * progress 1 the replaced picture is let go. The window must exist before start() can succeed.
 */
#include "PictureShow.h"

#include "ZoneHost.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Shared by all shows and read at every tick, so a change also alters transitions already running.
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
    // The callback holds a bare pointer to this object and needs its widget to be removed, so it
    // goes before the window does.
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
    // Started during a transition, this drops the picture that was on its way out and comes from
    // the newer one, as if that had been fully shown; the tick callback in place is reused.
    m_previous = std::move(m_picture);
    m_picture = onDisplay(std::move(m_loaded));
    m_runningEffect = m_effect;
    GtkWidget* widget = m_wnd.widget();
    if (m_runningEffect == 0 || !m_previous || !widget) {
        // No transition (or nothing to come from): the picture is there at once.
        m_progress = 1.0;
        m_previous.reset();
    } else {
        m_progress = 0.0;
        // -1 marks a start not yet known: the first tick sets it to its own frame time, so a delay
        // before that frame does not shorten the transition.
        m_transitionStart = -1;
        if (!m_tickId)
            m_tickId = gtk_widget_add_tick_callback(widget, reinterpret_cast<GtkTickCallback>(&PictureShow::onTick), this, nullptr);
    }
    m_wnd.redraw();
    return true;
}

// Empties the window to its colour but keeps it, along with a loaded picture that has not been
// started, so start() can still follow.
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

GdkRectangle PictureShow::wipeBand(int effect, double from, double to, int width, int height)
{
    // The band between the wipe's edge at `from` and at `to`, a pixel wider on each side for
    // the rounding of both edges.
    auto span = [](double a, double b, int size) {
        // Size 100 from 0.25 to 0.5 gives 25 - 1 = 24 to 50 + 1 = 51, a band of 27 pixels.
        const int start = std::max(0, static_cast<int>(std::floor(a * size)) - 1);
        const int end = std::min(size, static_cast<int>(std::ceil(b * size)) + 1);
        return std::pair<int, int>{start, std::max(0, end - start)};
    };
    switch (effect) {
    case 2: {
        const auto [x, w] = span(from, to, width);
        return {x, 0, w, height};
    }
    case 3: {
        const auto [x, w] = span(1 - to, 1 - from, width);
        return {x, 0, w, height};
    }
    case 4: {
        const auto [y, h] = span(from, to, height);
        return {0, y, width, h};
    }
    case 5: {
        const auto [y, h] = span(1 - to, 1 - from, height);
        return {0, y, width, h};
    }
    default:
        return {0, 0, 0, 0};  // a cross-fade changes everything
    }
}

int PictureShow::onTick(GtkWidget* widget, GdkFrameClock* clock, void* data)
{
    auto* self = static_cast<PictureShow*>(data);
    const int64_t now = gdk_frame_clock_get_frame_time(clock);
    if (self->m_transitionStart < 0)
        self->m_transitionStart = now;
    const double from = self->m_progress;
    // Frame time is in microseconds: 250 ms into a 1000 ms transition gives 250000 / 1000000 =
    // 0.25.
    self->m_progress = std::min(1.0, (now - self->m_transitionStart) / (g_transitionMs * 1000.0));
    // A wipe changes only the band it uncovered since the last frame: only that is drawn again.
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    const GdkRectangle band = wipeBand(self->m_runningEffect, from, self->m_progress, width, height);
    if (band.width > 0 && band.height > 0)
        gtk_widget_queue_draw_area(widget, band.x, band.y, band.width, band.height);
    else
        gtk_widget_queue_draw(widget);
    if (self->m_progress >= 1.0) {
        self->m_previous.reset();
        // Returning G_SOURCE_REMOVE ends the callback, so its id is cleared for start() to add a
        // new one and for destroy() not to remove a dead one.
        self->m_tickId = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

PictureShow::Picture PictureShow::onDisplay(PictureLoader::Surface decoded) const
{
    Picture picture;
    picture.width = cairo_image_surface_get_width(decoded.get());
    picture.height = cairo_image_surface_get_height(decoded.get());
    GtkWidget* widget = m_wnd.widget();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (window && picture.width > 0 && picture.height > 0) {
        // A copy in a surface that suits the window is tried first; when making or filling it
        // fails, the decoded picture is used as it is.
        PictureLoader::Surface copy(gdk_window_create_similar_surface(
            window, cairo_surface_get_content(decoded.get()), picture.width, picture.height));
        if (cairo_surface_status(copy.get()) == CAIRO_STATUS_SUCCESS) {
            cairo_t* cr = cairo_create(copy.get());
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, decoded.get(), 0, 0);
            cairo_paint(cr);
            const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
            cairo_destroy(cr);
            if (drawn) {
                picture.surface = std::move(copy);
                return picture;
            }
        }
    }
    picture.surface = std::move(decoded);
    return picture;
}

void PictureShow::paintPicture(cairo_t* cr, const Picture& picture, int width, int height, double alpha)
{
    const int pw = picture.width;
    const int ph = picture.height;
    if (!picture || pw <= 0 || ph <= 0 || width <= 0 || height <= 0)
        return;
    cairo_save(cr);
    // The scale comes before the source is set, because cairo fixes a source to the coordinates in
    // force at that moment.
    if (pw != width || ph != height)
        cairo_scale(cr, static_cast<double>(width) / pw, static_cast<double>(height) / ph);
    cairo_set_source_surface(cr, picture.surface.get(), 0, 0);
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
    // The zone's colour only where no opaque picture covers the whole zone anyway.
    const Picture& below = m_previous && m_progress < 1.0 ? m_previous : m_picture;
    const bool covered = below && below.width == width && below.height == height &&
                         cairo_surface_get_content(below.surface.get()) == CAIRO_CONTENT_COLOR;
    if (!covered) {
        cairo_set_source_rgb(cr, ((m_backColor >> 16) & 0xFF) / 255.0, ((m_backColor >> 8) & 0xFF) / 255.0,
                             (m_backColor & 0xFF) / 255.0);
        cairo_paint(cr);
    }
    if (!m_picture)
        return;
    if (!m_previous || m_progress >= 1.0) {
        paintPicture(cr, m_picture, width, height, 1.0);
        return;
    }
    const double t = m_progress;
    switch (m_runningEffect) {
    case 2:
    case 3:
    case 4:
    case 5: {
        paintPicture(cr, m_previous, width, height, 1.0);
        // The new picture's share grows from the left (2), right (3), top (4) or bottom (5): at t
        // = 0.25 and width 100, effect 3 shows x 75 to 100.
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
        paintPicture(cr, m_picture, width, height, 1.0);
        cairo_restore(cr);
        break;
    }
    default:
        paintPicture(cr, m_previous, width, height, 1.0);
        // With opaque pictures, t = 0.25 mixes a quarter of the new one with three quarters of the
        // old, which therefore has to be painted first at full strength.
        paintPicture(cr, m_picture, width, height, t);
        break;
    }
}
