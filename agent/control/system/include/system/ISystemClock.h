#pragma once
// Setting the machine's clock: the one way the agent changes it (tests hand in their own).

#include <ctime>
#include <string>

class ISystemClock {
public:
    virtual ~ISystemClock() = default;
    // Sets the clock to the UTC time; false with an errno value when refused.
    virtual bool setUtc(std::time_t utc, int& error) = 0;
};

// The real clock (clock_settime; needs the right to set the time).
class CRealtimeClock : public ISystemClock {
public:
    bool setUtc(std::time_t utc, int& error) override;
};
