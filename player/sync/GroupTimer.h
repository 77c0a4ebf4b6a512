#pragma once
// A one-shot timer on the calling thread's main loop that fires when a group clock reaches a given
// time: a timerfd on the steady clock, armed for the time left and checked again when it fires
// (the group clock may have been corrected meanwhile). Nothing spins. Its callback runs at high
// priority, ahead of the loop's ordinary work. When no timerfd can be made (out of descriptors), a
// GLib timer of millisecond grain stands in, so an armed timer still fires.

#include "GroupClock.h"

#include <glib.h>

#include <functional>

class GroupTimer {
public:
    GroupTimer();
    ~GroupTimer();
    GroupTimer(const GroupTimer&) = delete;
    GroupTimer& operator=(const GroupTimer&) = delete;

    // Arms the timer for group time `atUs` on `clock` (which must outlive the timer or the arm);
    // a time already past fires on the next loop iteration. Re-arming replaces the earlier arm.
    void Arm(const GroupClock& clock, int64_t atUs, std::function<void()> action);
    void Cancel();
    bool Armed() const { return static_cast<bool>(m_action); }
    int64_t AtUs() const { return m_atUs; }

private:
    static gboolean OnFire(gint fd, GIOCondition condition, gpointer data);
    static gboolean OnStandIn(gpointer data);
    void Fire();
    void Set(int64_t waitUs);
    void StopStandIn();

    GMainContext* m_context = nullptr;
    int m_fd = -1;
    GSource* m_source = nullptr;
    GSource* m_standIn = nullptr;  // the stand-in's armed timer, when there is no timerfd
    const GroupClock* m_clock = nullptr;
    int64_t m_atUs = 0;
    std::function<void()> m_action;
};
