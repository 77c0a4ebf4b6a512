#pragma once
// The time services of a sync peer, reading the group clock (never setting the PC clock).

#include "GroupClock.h"
#include "IPreciseTimer.h"

class CWinPreciseTimer : public IPreciseTimer {
public:
    explicit CWinPreciseTimer(const GroupClock& clock) : m_clock(clock) {}
    bool DiffTime(const SYSTEMTIME& a, const SYSTEMTIME& b, double& out) override;
    bool DiffTimeUs(int64_t aUs, int64_t bUs, double& out) override;
    SYSTEMTIME AddTime(const SYSTEMTIME& t, int64_t ms) override;
    int DiffMs(const SYSTEMTIME& a, const SYSTEMTIME& b, double& out) override;
    void GetSystemTime(SYSTEMTIME& out) override;
    int64_t GetSystemTimeUs() override;

private:
    const GroupClock& m_clock;
};
