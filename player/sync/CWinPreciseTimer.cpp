/*
 * Converts wire time records to microseconds to compare or shift them, and reads the present time
 * from a group clock that must outlive the object.
 */
#include "CWinPreciseTimer.h"

// The unit of out follows the result: a = 1000, b = 3500 gives true and 25000 (100 ns units);
// swapped, false and 2.5 (milliseconds).
bool CWinPreciseTimer::DiffTimeUs(int64_t aUs, int64_t bUs, double& out) {
    if (aUs < bUs) {
        out = static_cast<double>(bUs - aUs) * 10.0;
        return true;
    }
    out = static_cast<double>(aUs - bUs) / 1000.0;
    return false;
}

bool CWinPreciseTimer::DiffTime(const SYSTEMTIME& a, const SYSTEMTIME& b, double& out) {
    auto aUs = systemtime::ToUs(a), bUs = systemtime::ToUs(b);
    // One invalid record zeroes both, so the result is false with out = 0.
    if (!aUs || !bUs) aUs = bUs = 0;
    return DiffTimeUs(*aUs, *bUs, out);
}

SYSTEMTIME CWinPreciseTimer::AddTime(const SYSTEMTIME& t, int64_t ms) {
    auto us = systemtime::ToUs(t);
    if (!us) return t;
    return systemtime::FromUs(*us + ms * systemtime::kUsPerMs);
}

int CWinPreciseTimer::DiffMs(const SYSTEMTIME& a, const SYSTEMTIME& b, double& out) {
    auto aUs = systemtime::ToUs(a), bUs = systemtime::ToUs(b);
    int64_t x = aUs.value_or(0), y = bUs.value_or(0);
    out = x < y ? static_cast<double>(y - x) / 1000.0 : 0.0;
    return x < y ? -1 : x > y ? 1 : 0;
}

void CWinPreciseTimer::GetSystemTime(SYSTEMTIME& out) { out = systemtime::FromUs(m_clock.NowUs()); }

int64_t CWinPreciseTimer::GetSystemTimeUs() { return m_clock.NowUs(); }
