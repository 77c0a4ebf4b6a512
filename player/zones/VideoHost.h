#pragma once
// Where a zone's video is drawn: each player's video widget gets a window of its own, stacked
// just above the zone's window (so the picture covers the region colour and stays below the
// regions above it), at the picture's rectangle. A widget joins before its player opens its
// file, because a video sink draws into its widget from the first frame and must find it inside
// the channel's window (otherwise it opens a window of its own); it stays hidden until shown.
// Two widgets exist only while a new file opens behind the last frame of the one before.
// Without a display nothing renders into a widget.

#include "ZoneRect.h"
#include "ZoneWindow.h"

#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;
class ZoneHost;

class VideoHost {
public:
    // `below`: the zone's own window.
    VideoHost(ZoneHost& host, const ZoneWindow& below) : m_host(host), m_below(below) {}
    ~VideoHost() { destroy(); }
    VideoHost(const VideoHost&) = delete;
    VideoHost& operator=(const VideoHost&) = delete;

    // The picture's rectangle (desktop pixels), parked at first.
    void create(const ZoneRect& rect);
    void destroy();
    // False without a display: players then render to no widget.
    bool canDraw() const;

    // Adds a player's widget, hidden.
    void attach(GtkWidget* video);
    // Shows this widget at the picture's rectangle and hides the others.
    void show(GtkWidget* video);
    void detach(GtkWidget* video);

    void move(const ZoneRect& rect);
    void parkAt(int left, int top) { move({left, top, 0, 0}); }
    const ZoneRect& rect() const { return m_rect; }
    // The widget shown is on screen.
    bool onScreen() const;

private:
    struct Video {
        GtkWidget* widget;
        std::unique_ptr<ZoneWindow> window;
    };
    ZoneHost& m_host;
    const ZoneWindow& m_below;
    ZoneRect m_rect;
    GtkWidget* m_shown = nullptr;
    std::vector<Video> m_videos;
};
