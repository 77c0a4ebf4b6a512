#pragma once
// Zones on a real X display (own Xvfb): an 800 x 600 channel window at the screen's corner with a
// zone host over it, the screen's pixels, and waits that run the main loop until a condition
// holds or a deadline passes.

#include "GtkZoneHost.h"

#include "platform/MessageLoop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

struct Rgb {
    int r, g, b;
};

inline bool near(const Rgb& a, const Rgb& b, int tolerance = 24)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

class ScreenFixture : public ::testing::Test {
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
        host.reset();
        gtk_widget_destroy(window);
    }

    // Iterates the main loop until the condition holds or the deadline passes.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
        while (!condition()) {
            if (g_get_monotonic_time() > deadline)
                return false;
            // Wakes at least every 5 ms, so that screen changes are sampled while nothing else runs.
            g_timeout_add(5, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
            g_main_context_iteration(nullptr, TRUE);
        }
        return true;
    }

    static Rgb pixel(int x, int y)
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

    GtkWidget* window = nullptr;
    GtkWidget* layout = nullptr;
    std::unique_ptr<GtkZoneHost> host;
    std::vector<uint32_t> posted;
};
