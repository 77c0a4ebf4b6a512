#pragma once
// A virtual clock for zone timers, and a zone host without a display that records the thread
// messages the zones post. Timers behave as window timers: they repeat until killed, setting a
// live id re-arms it from now, a killed timer never fires again; a zone may be deleted from
// inside its own timer.

#include "ZoneHost.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class VirtualClock {
public:
    uint64_t now() const { return m_now; }

    // Runs every timer due up to now + ms, in time order; `afterEach` sees the state after each.
    void advance(uint64_t ms, const std::function<void()>& afterEach = {})
    {
        const uint64_t target = m_now + ms;
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->due <= target && (next == m_timers.end() || it->due < next->due ||
                                          (it->due == next->due && it->serial < next->serial)))
                    next = it;
            if (next == m_timers.end())
                break;
            m_now = next->due;
            const Timer fired = *next;
            // Re-armed before the callback, as a periodic window timer is.
            next->due = m_now + fired.period;
            next->serial = ++m_serial;
            (*fired.callback)(fired.id);
            if (afterEach)
                afterEach();
        }
        m_now = target;
    }

    size_t liveTimers() const { return m_timers.size(); }

    class Timers : public ZoneTimers {
    public:
        Timers(VirtualClock& clock, std::function<void(uint32_t)> onTimer)
            : m_clock(clock), m_callback(std::make_shared<std::function<void(uint32_t)>>(std::move(onTimer))) {}
        ~Timers() override { killAll(); }
        void set(uint32_t id, uint32_t periodMs) override
        {
            kill(id);
            const uint32_t period = periodMs < 10 ? 10 : periodMs;  // the smallest window-timer period
            m_clock.m_timers.push_back({this, id, m_clock.m_now + period, period, ++m_clock.m_serial, m_callback});
        }
        void kill(uint32_t id) override
        {
            m_clock.m_timers.remove_if([&](const Timer& t) { return t.owner == this && t.id == id; });
        }
        void killAll() override
        {
            m_clock.m_timers.remove_if([&](const Timer& t) { return t.owner == this; });
        }

    private:
        VirtualClock& m_clock;
        std::shared_ptr<std::function<void(uint32_t)>> m_callback;
    };

private:
    struct Timer {
        const Timers* owner;
        uint32_t id;
        uint64_t due;
        uint32_t period;
        uint64_t serial;
        std::shared_ptr<std::function<void(uint32_t)>> callback;  // outlives a zone deleted inside it
    };
    uint64_t m_now = 0;
    uint64_t m_serial = 0;
    std::list<Timer> m_timers;
};

// A zone host on the virtual clock, without a display.
class VirtualZoneHost : public ZoneHost {
public:
    struct Post {
        uint64_t at;
        uint32_t msg;
    };

    explicit VirtualZoneHost(VirtualClock& clock) : m_clock(clock) {}

    GtkLayout* surface() override { return nullptr; }
    int originX() const override { return 0; }
    int originY() const override { return 0; }
    std::unique_ptr<ZoneTimers> makeTimers(std::function<void(uint32_t)> onTimer) override
    {
        return std::make_unique<VirtualClock::Timers>(m_clock, std::move(onTimer));
    }
    bool postThreadMessage(uint32_t msg, uint64_t, int64_t) override
    {
        if (failPosts)
            return false;
        posts.push_back({m_clock.now(), msg});
        return true;
    }
    int lastPostError() const override { return 3; }

    size_t count(uint32_t msg) const
    {
        size_t n = 0;
        for (const Post& p : posts)
            n += p.msg == msg;
        return n;
    }

    std::vector<Post> posts;
    bool failPosts = false;

private:
    VirtualClock& m_clock;
};
