#pragma once
// Time arithmetic on the wire's time records and the group clock a peer reads them from.

#include "SYSTEMTIME.h"

class IPreciseTimer {
public:
    virtual ~IPreciseTimer() = default;
    // a earlier than b: true, out = b - a in units of 100 ns (the time since a, in the units of
    // media positions). Otherwise: false, out = a - b in milliseconds (the time still to wait
    // until a). Records that are no valid time count as the same instant.
    virtual bool DiffTime(const SYSTEMTIME& a, const SYSTEMTIME& b, double& out) = 0;
    // The same on group times in microseconds, without the millisecond cut of the records.
    virtual bool DiffTimeUs(int64_t aUs, int64_t bUs, double& out) = 0;
    // t + ms (any carry into seconds, days, months and years); t unchanged when it is no valid time.
    virtual SYSTEMTIME AddTime(const SYSTEMTIME& t, int64_t ms) = 0;
    // a earlier than b: out = b - a in milliseconds, else 0. Result: the order of a and b (-1, 0, 1).
    virtual int DiffMs(const SYSTEMTIME& a, const SYSTEMTIME& b, double& out) = 0;
    // The group time now.
    virtual void GetSystemTime(SYSTEMTIME& out) = 0;
    virtual int64_t GetSystemTimeUs() = 0;
};
