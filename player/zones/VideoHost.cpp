/*
 * Pairs each attached widget with a window of its own, and keeps one rectangle and one shown
 * widget for them all. A widget is attached first and shown later, and show() is what gives its
 * window the current rectangle.
 */
#include "VideoHost.h"

#include "ZoneHost.h"

#include <algorithm>

void VideoHost::create(const ZoneRect& rect)
{
    destroy();
    m_rect = {rect.left, rect.top, 0, 0};
}

void VideoHost::destroy()
{
    m_videos.clear();
    m_shown = nullptr;
}

bool VideoHost::canDraw() const
{
    return m_host.surface() != nullptr;
}

void VideoHost::attach(GtkWidget* video)
{
    if (!video || !canDraw())
        return;
    auto window = std::make_unique<ZoneWindow>(m_host);
    // Hidden and parked until shown; it is already inside the channel's window.
    window->createWith({m_rect.left, m_rect.top, 0, 0}, video, &m_below);
    m_videos.push_back({video, std::move(window)});
}

void VideoHost::show(GtkWidget* video)
{
    m_shown = video;
    // A widget that was never attached matches no entry, so every window ends up hidden.
    for (Video& v : m_videos) {
        if (v.widget == video) {
            v.window->move(m_rect);
            v.window->show();
        } else {
            v.window->hide();
        }
    }
}

void VideoHost::detach(GtkWidget* video)
{
    // Forgotten along with its window, so that m_shown does not keep pointing at a widget that has
    // left.
    if (video == m_shown)
        m_shown = nullptr;
    m_videos.erase(std::remove_if(m_videos.begin(), m_videos.end(), [&](const Video& v) { return v.widget == video; }),
                   m_videos.end());
}

void VideoHost::move(const ZoneRect& rect)
{
    m_rect = rect;
    // Hidden windows stay where they are and catch up from m_rect in show().
    for (Video& v : m_videos)
        if (v.widget == m_shown)
            v.window->move(rect);
}

bool VideoHost::onScreen() const
{
    for (const Video& v : m_videos)
        if (v.widget == m_shown)
            return v.window->onScreen();
    return false;
}
