#pragma once
// A full-HD popup window with a zone host and a background zone, for benchmarks that run zones
// on a real display, and a way to run its main loop for a while.

#include "CZoneMngr.h"
#include "GtkZoneHost.h"

#include "platform/MessageLoop.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace bench {

class ZoneStage {
public:
    ZoneStage()
    {
        window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
        layout = gtk_layout_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(window), layout);
        gtk_widget_show_all(window);
        host = std::make_unique<GtkZoneHost>(GTK_LAYOUT(layout), 0, 0, platform::MessageLoop::current().threadId());
        background = std::make_unique<CZoneMngr>(*host);
        background->Create({0, 0, 1920, 1080});
        background->SetBkColor(0xFF202040);
        background->MoveToZone();
    }
    ~ZoneStage()
    {
        background.reset();
        host.reset();
        gtk_widget_destroy(window);
    }
    ZoneStage(const ZoneStage&) = delete;
    ZoneStage& operator=(const ZoneStage&) = delete;

    // Runs the main loop while `condition` holds, for `limitSeconds` at most.
    static void runWhile(const std::function<bool()>& condition, double limitSeconds)
    {
        const gint64 end = g_get_monotonic_time() + static_cast<gint64>(limitSeconds * 1e6);
        // Wakes the loop now and then, so that an idle stage does not block the iteration.
        const guint wake = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        while (condition() && g_get_monotonic_time() < end)
            g_main_context_iteration(nullptr, TRUE);
        g_source_remove(wake);
    }
    static void run(double seconds)
    {
        runWhile([] { return true; }, seconds);
    }

    GtkWidget* window = nullptr;
    GtkWidget* layout = nullptr;
    std::unique_ptr<GtkZoneHost> host;
    std::unique_ptr<CZoneMngr> background;
};

}  // namespace bench
