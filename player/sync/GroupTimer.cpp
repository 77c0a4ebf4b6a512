#include "GroupTimer.h"

#include "PlayerLog.h"
#include "platform/MessageLoop.h"

#include <glib-unix.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {
// A fire this early (the timer's and the loop's own lag are later, never earlier) counts as on time.
constexpr int64_t kOnTimeUs = 100;
// A thread that has slept long wakes late: its processor may have gone into a deep sleep state
// (or, on a virtual machine, given up its host processor), and coming back costs up to several
// milliseconds. A long wait therefore ends this much early, and the last stretch is a short
// second wait, which wakes on time.
constexpr int64_t kWakeAheadUs = 5000;
}  // namespace

GroupTimer::GroupTimer() : m_context(platform::MessageLoop::current().context()) {
    m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        writeDebugLog(g_szLogPrefix, "[PlstSync] no timer descriptor (%s): a millisecond timer stands in",
                      std::strerror(errno));
        return;
    }
    m_source = g_unix_fd_source_new(m_fd, G_IO_IN);
    g_source_set_priority(m_source, G_PRIORITY_HIGH);
    g_source_set_callback(m_source, G_SOURCE_FUNC(OnFire), this, nullptr);
    g_source_attach(m_source, m_context);
}

GroupTimer::~GroupTimer() {
    StopStandIn();
    if (m_source) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
    }
    if (m_fd >= 0) close(m_fd);
}

void GroupTimer::Set(int64_t waitUs) {
    if (m_fd < 0) {
        // Rounded up: the check on firing then finds the time reached.
        StopStandIn();
        int64_t ms = waitUs > 0 ? (waitUs + 999) / 1000 : 0;
        m_standIn = g_timeout_source_new(static_cast<guint>(std::min<int64_t>(ms, G_MAXUINT)));
        g_source_set_priority(m_standIn, G_PRIORITY_HIGH);
        g_source_set_callback(m_standIn, OnStandIn, this, nullptr);
        g_source_attach(m_standIn, m_context);
        return;
    }
    if (waitUs > 2 * kWakeAheadUs) waitUs -= kWakeAheadUs;
    itimerspec due{};
    // A zero value would disarm: a time already due waits one nanosecond.
    int64_t ns = waitUs > 0 ? waitUs * 1000 : 1;
    due.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    timerfd_settime(m_fd, 0, &due, nullptr);
}

void GroupTimer::StopStandIn() {
    if (!m_standIn) return;
    g_source_destroy(m_standIn);
    g_source_unref(m_standIn);
    m_standIn = nullptr;
}

void GroupTimer::Arm(const GroupClock& clock, int64_t atUs, std::function<void()> action) {
    m_clock = &clock;
    m_atUs = atUs;
    m_action = std::move(action);
    Set(atUs - clock.NowUs());
}

void GroupTimer::Cancel() {
    m_action = nullptr;
    StopStandIn();
    if (m_fd < 0) return;
    itimerspec off{};
    timerfd_settime(m_fd, 0, &off, nullptr);
    uint64_t expirations;
    while (read(m_fd, &expirations, sizeof expirations) > 0) {
    }
}

gboolean GroupTimer::OnFire(gint fd, GIOCondition, gpointer data) {
    uint64_t expirations;
    while (read(fd, &expirations, sizeof expirations) > 0) {
    }
    static_cast<GroupTimer*>(data)->Fire();
    return G_SOURCE_CONTINUE;
}

gboolean GroupTimer::OnStandIn(gpointer data) {
    GroupTimer* self = static_cast<GroupTimer*>(data);
    // This arm is spent; Fire() may make the next one.
    g_source_unref(self->m_standIn);
    self->m_standIn = nullptr;
    self->Fire();
    return G_SOURCE_REMOVE;
}

void GroupTimer::Fire() {
    if (!m_action) return;
    int64_t left = m_atUs - m_clock->NowUs();
    if (left > kOnTimeUs) {
        Set(left);
        return;
    }
    // The action may arm this timer again or delete it: it goes last.
    std::function<void()> action = std::move(m_action);
    m_action = nullptr;
    action();
}
