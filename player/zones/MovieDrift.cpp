#include "MovieDrift.h"

bool MovieDrift::IsLight(const MediaFacts& facts)
{
    return (!facts.cabac && facts.bitRateKbps <= 6000) || (facts.codecId == "mpg2" && facts.bitRateKbps <= 25000);
}

MovieDrift::Step MovieDrift::Check(int64_t elapsed, int64_t position, const MediaFacts& facts)
{
    const int64_t lag = elapsed - position;
    Step step;
    if (lag > kLostLagMs * kUnitsPerMs && ++m_lostChecks > kLostChecksTolerated)
        step.askSchedules = true;
    int64_t toleranceMs = 330;
    step.nextCheckMs = 2800;
    if (IsLight(facts)) {
        const bool early = position < 2000 * kUnitsPerMs;
        toleranceMs = early ? 33 : 83;
        step.nextCheckMs = early ? 300 : 700;
    }
    // Only a video behind the group moves; one ahead of it (negative lag) stays where it is.
    step.realign = lag > toleranceMs * kUnitsPerMs;
    return step;
}
