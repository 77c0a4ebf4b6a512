#pragma once
// A channel window on the test's own X display (tests/run-with-xvfb) with the zone host of a real
// player: zones are checked by the colours they put on screen. Every wait is for a condition,
// with a deadline.

#include "CZoneMngr.h"
#include "GtkZoneHost.h"

#include "platform/MessageLoop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace zone_fixtures {

struct Rgb {
    int r, g, b;
};

inline Rgb rgbOf(uint32_t colour)
{
    return {static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
            static_cast<int>(colour & 0xFF)};
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance = 24)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// An 800 x 600 channel window at the top-left corner of the screen; the thread messages that zones
// post are collected in `posted`.
class ChannelScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override
    {
        window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        layout = gtk_layout_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(window), layout);
        gtk_widget_show_all(window);
        auto& loop = platform::MessageLoop::current();
        loop.setThreadHandler([this](const platform::Message& m) { posted.push_back(m.msg); });
        host = std::make_unique<GtkZoneHost>(GTK_LAYOUT(layout), 0, 0, loop.threadId());
    }

    void TearDown() override
    {
        background.reset();
        host.reset();
        gtk_widget_destroy(window);
    }

    // A zone of one colour (0xAARRGGBB) under the whole window, as a canvas's background: zones
    // are seen against it. False when it does not show.
    bool showBackground(uint32_t colour)
    {
        background = std::make_unique<CZoneMngr>(*host);
        if (!background->Create({0, 0, 800, 600}))
            return false;
        background->SetBkColor(colour);
        background->MoveToZone();
        return waitFor([&] { return near(pixel(20, 20), rgbOf(colour)); });
    }

    // Iterates the main loop until the condition holds or the deadline passes.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
        while (!condition()) {
            if (g_get_monotonic_time() > deadline)
                return false;
            // Wakes at least every 5 ms, so that screen changes are sampled while nothing else runs;
            // below the redraw's priority, so that however long a check takes, frames still paint.
            g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 5, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_main_context_iteration(nullptr, TRUE);
        }
        return true;
    }

    Rgb pixel(int x, int y)
    {
        gdk_display_sync(gdk_display_get_default());
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
        if (!shot)
            return {-1, -1, -1};
        const guchar* p = gdk_pixbuf_get_pixels(shot);
        Rgb c{p[0], p[1], p[2]};
        g_object_unref(shot);
        return c;
    }

    size_t postedCount(uint32_t msg) const
    {
        size_t n = 0;
        for (uint32_t m : posted)
            n += m == msg;
        return n;
    }

    GtkWidget* window = nullptr;
    GtkWidget* layout = nullptr;
    std::unique_ptr<GtkZoneHost> host;
    std::unique_ptr<CZoneMngr> background;
    std::vector<uint32_t> posted;
};

}  // namespace zone_fixtures
