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
