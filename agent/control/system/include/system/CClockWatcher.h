#pragma once
// Tells when the system clock is set or the time zone changes (what Windows announces with
// WM_TIMECHANGE): a real-time timer that the kernel cancels when the clock is set, and a watch on
// the zone files below Sys_Root. Both are sources on the given main context; the callback runs
// there. Made and destroyed on that context's thread.

#include <glib.h>
#include <gio/gio.h>

#include <functional>
#include <vector>

class CClockWatcher {
public:
    CClockWatcher(GMainContext* context, std::function<void()> onChange);
    ~CClockWatcher();
    CClockWatcher(const CClockWatcher&) = delete;
    CClockWatcher& operator=(const CClockWatcher&) = delete;

private:
    bool armClockTimer();
    static gboolean onClockTimer(gint fd, GIOCondition condition, gpointer self);
    static void onZoneFile(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);

    GMainContext* m_context;
    std::function<void()> m_onChange;
    int m_timerFd = -1;
    GSource* m_timerSource = nullptr;
    std::vector<GFileMonitor*> m_monitors;
};
