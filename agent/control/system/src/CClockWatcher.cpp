/*
 * Calls one callback when the machine's clock is set or its zone files change, using event sources
 * on the caller's GLib context. A timer that the kernel cancels on a clock change covers the time,
 * and file monitors cover the zone. The callback runs in whichever thread iterates that context,
 * and the destructor detaches both kinds of source because they carry a raw pointer to the object.
 */
#include "system/CClockWatcher.h"

#include "SysFiles.h"

#include <glib-unix.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

CClockWatcher::CClockWatcher(GMainContext* context, std::function<void()> onChange)
    : m_context(context), m_onChange(std::move(onChange)) {
    if (armClockTimer()) {
        m_timerSource = g_unix_fd_source_new(m_timerFd, G_IO_IN);
        g_source_set_callback(m_timerSource, reinterpret_cast<GSourceFunc>(&CClockWatcher::onClockTimer), this, nullptr);
        g_source_attach(m_timerSource, m_context);
    }
    // A file monitor reports to the thread-default context that is current when it is created, so
    // the push must surround the loop.
    g_main_context_push_thread_default(m_context);
    for (const char* zoneFile : {"/etc/localtime", "/etc/timezone"}) {
        GFile* file = g_file_new_for_path(sysfiles::path(zoneFile).c_str());
        GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        g_object_unref(file);
        if (!monitor) continue;
        g_signal_connect(monitor, "changed", G_CALLBACK(onZoneFile), this);
        m_monitors.push_back(monitor);
    }
    g_main_context_pop_thread_default(m_context);
}

CClockWatcher::~CClockWatcher() {
    for (GFileMonitor* monitor : m_monitors) {
        g_signal_handlers_disconnect_by_data(monitor, this);
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
    if (m_timerSource) {
        g_source_destroy(m_timerSource);
        g_source_unref(m_timerSource);
    }
    if (m_timerFd >= 0) close(m_timerFd);
}

// A timer far in the future on the real-time clock; setting the clock cancels it.
bool CClockWatcher::armClockTimer() {
    if (m_timerFd < 0) m_timerFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timerFd < 0) return false;
    itimerspec far{};
    far.it_value.tv_sec = static_cast<time_t>(INT32_MAX);
    return timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

gboolean CClockWatcher::onClockTimer(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<CClockWatcher*>(data);
    std::uint64_t expirations = 0;
    bool set = read(fd, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
    // A cancelled timer has to be armed again to notice the next change. Doing so before the
    // callback means that a clock change made while it runs is reported too.
    if (!self->armClockTimer()) return G_SOURCE_REMOVE;
    if (set) self->m_onChange();
    return G_SOURCE_CONTINUE;
}

void CClockWatcher::onZoneFile(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
    static_cast<CClockWatcher*>(data)->m_onChange();
}
