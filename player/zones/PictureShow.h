#pragma once
// The picture show of a picture zone: a window over the zone that brings each new picture on
// with a transition of its own (a cross-fade or a wipe), drawn frame by frame on the window's
// frame clock. It is busy while a transition runs on screen.
//
// Effect numbers: 0 none (cut); 1 cross-fade; 2 wipe from the left; 3 from the right; 4 from the
// top; 5 from the bottom; any other number a cross-fade.

#include "PictureLoader.h"
#include "ZoneRect.h"
#include "ZoneWindow.h"

#include <gdk/gdk.h>

#include <cstdint>

class ZoneHost;

class PictureShow {
public:
    static constexpr int kTransitionMs = 500;
    // The length of every transition from now on (benchmarks run the zones on a shortened clock).
    static void setTransitionMs(int ms);

    explicit PictureShow(ZoneHost& host);
    ~PictureShow();

    bool create(const ZoneRect& rect);
    void destroy();
    bool ready() const { return m_wnd.exists(); }

    // Init settings: the colour behind a picture.
    void setBackColor(uint32_t rgb) { m_backColor = rgb; }
    void setEffect(uint8_t effect) { m_effect = effect; }
    // Takes the next picture (already decoded at its size); false for none.
    bool load(PictureLoader::Surface picture);
    // Brings the loaded picture on, with the effect set last.
    bool start();
    // Ends a transition and drops the pictures.
    void stop();
    bool isBusy() const;

    ZoneWindow& window() { return m_wnd; }
    const ZoneWindow& window() const { return m_wnd; }
    // Frames drawn so far, and the monotonic time (µs) of the last one (benchmarks).
    uint64_t framesDrawn() const { return m_frames; }
    int64_t lastFrameTime() const { return m_lastFrameTime; }
    const cairo_surface_t* picture() const { return m_picture.surface.get(); }

private:
    // A picture as the frames draw it: where the display allows, a copy in the display server,
    // so that a transition's frames composite there instead of sending the picture every frame.
    struct Picture {
        PictureLoader::Surface surface;
        int width = 0;
        int height = 0;
        explicit operator bool() const { return surface != nullptr; }
        void reset() { surface.reset(); }
    };
    Picture onDisplay(PictureLoader::Surface decoded) const;
    void paint(cairo_t* cr, int width, int height);
    void paintPicture(cairo_t* cr, const Picture& picture, int width, int height, double alpha);
    // The part of a `width` x `height` window that a wipe uncovers from progress `from` to `to`;
    // empty for an effect that is no wipe.
    static GdkRectangle wipeBand(int effect, double from, double to, int width, int height);
    static int onTick(struct _GtkWidget* widget, struct _GdkFrameClock* clock, void* data);

    ZoneWindow m_wnd;
    uint32_t m_backColor = 0;
    uint8_t m_effect = 0;
    PictureLoader::Surface m_loaded;
    Picture m_picture;
    Picture m_previous;
    uint8_t m_runningEffect = 0;
    double m_progress = 1.0;
    int64_t m_transitionStart = -1;
    unsigned m_tickId = 0;
    uint64_t m_frames = 0;
    int64_t m_lastFrameTime = 0;
};
