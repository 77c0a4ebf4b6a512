#include "MovieSync.h"

#include <ctime>

namespace {

MovieSync g_notSynchronised;
MovieSync* g_installed = nullptr;

int64_t microseconds(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

int64_t MovieSync::SteadyNowUs()
{
    return microseconds(CLOCK_MONOTONIC);
}

// Without a group, group time is this PC's UTC clock.
int64_t MovieSync::GroupNowUs() const
{
    return microseconds(CLOCK_REALTIME);
}

int64_t MovieSync::SteadyUsAt(int64_t groupUs) const
{
    return groupUs - GroupNowUs() + SteadyNowUs();
}

MovieSync& MovieSync::Current()
{
    return g_installed ? *g_installed : g_notSynchronised;
}

void MovieSync::Install(MovieSync* sync)
{
    g_installed = sync;
}
