#pragma once
// The timers of one zone window (SetTimer / KillTimer). A timer repeats every period until it is
// killed; setting a live id re-arms it from now; a killed timer never fires afterwards. The owner
// of the set calls the zone's timer handler with the id on the zone's (main) thread.

#include <cstdint>

class ZoneTimers {
public:
    virtual ~ZoneTimers() = default;
    virtual void set(uint32_t id, uint32_t periodMs) = 0;
    virtual void kill(uint32_t id) = 0;
    virtual void killAll() = 0;
};

// One timer of a zone window with its "armed" flag: only an armed timer is killed, and a tick of a
// timer that is not armed (any more) is not its own.
class ArmedTimer {
public:
    void setId(uint32_t id) { m_id = id; }
    bool armed() const { return m_armed; }
    // A tick of this timer while it is armed.
    bool fired(uint32_t id) const { return m_armed && id == m_id; }
    void arm(ZoneTimers* timers, uint32_t periodMs)
    {
        if (timers)
            timers->set(m_id, periodMs);
        m_armed = true;
    }
    void kill(ZoneTimers* timers)
    {
        if (m_armed && timers)
            timers->kill(m_id);
        m_armed = false;
    }

private:
    uint32_t m_id = 0;
    bool m_armed = false;
};
