#include "GroupTimer.h"

#include "platform/MessageLoop.h"

#include <glib-unix.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace {
// A fire this early (the timer's and the loop's own lag are later, never earlier) counts as on time.
constexpr int64_t kOnTimeUs = 100;
}  // namespace

GroupTimer::GroupTimer() {
    m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) return;
    m_source = g_unix_fd_source_new(m_fd, G_IO_IN);
    g_source_set_priority(m_source, G_PRIORITY_HIGH);
    g_source_set_callback(m_source, G_SOURCE_FUNC(OnFire), this, nullptr);
    g_source_attach(m_source, platform::MessageLoop::current().context());
}

GroupTimer::~GroupTimer() {
    if (m_source) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
    }
    if (m_fd >= 0) close(m_fd);
}

void GroupTimer::Set(int64_t waitUs) {
    itimerspec spec{};
    // A zero value would disarm: a time already due waits one nanosecond.
    int64_t ns = waitUs > 0 ? waitUs * 1000 : 1;
    spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    timerfd_settime(m_fd, 0, &spec, nullptr);
}

void GroupTimer::Arm(const GroupClock& clock, int64_t atUs, std::function<void()> action) {
    m_clock = &clock;
    m_atUs = atUs;
    m_action = std::move(action);
    if (m_fd >= 0) Set(atUs - clock.NowUs());
}

void GroupTimer::Cancel() {
    m_action = nullptr;
    if (m_fd < 0) return;
    itimerspec off{};
    timerfd_settime(m_fd, 0, &off, nullptr);
    uint64_t expirations;
    while (read(m_fd, &expirations, sizeof expirations) > 0) {
    }
}

gboolean GroupTimer::OnFire(gint fd, GIOCondition, gpointer data) {
    GroupTimer* self = static_cast<GroupTimer*>(data);
    uint64_t expirations;
    while (read(fd, &expirations, sizeof expirations) > 0) {
    }
    if (!self->m_action) return G_SOURCE_CONTINUE;
    int64_t left = self->m_atUs - self->m_clock->NowUs();
    if (left > kOnTimeUs) {
        self->Set(left);
        return G_SOURCE_CONTINUE;
    }
    // The action may arm this timer again or delete it: it goes last.
    std::function<void()> action = std::move(self->m_action);
    self->m_action = nullptr;
    action();
    return G_SOURCE_CONTINUE;
}
