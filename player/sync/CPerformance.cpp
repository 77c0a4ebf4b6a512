/*
 * Subtracts the stored start from a fresh GroupClock reading; a start of 0 means "not running" and
 * gives 0.
 */
#include "CPerformance.h"

#include "GroupClock.h"

void CPerformance::Start() { m_startUs = GroupClock::LocalUs(); }

int64_t CPerformance::GetElapsedMs() const { return m_startUs ? (GroupClock::LocalUs() - m_startUs) / 1000 : 0; }

double CPerformance::GetElapsedMsDouble() const {
    return m_startUs ? static_cast<double>(GroupClock::LocalUs() - m_startUs) / 1000.0 : 0.0;
}
