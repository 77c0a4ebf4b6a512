#include "MovieSync.h"

#include <glib.h>

namespace {

MovieSync g_notSynchronised;
MovieSync* g_installed = nullptr;

}  // namespace

int64_t MovieSync::SteadyNowUs()
{
    return g_get_monotonic_time();
}

// Without a group, group time is this PC's UTC clock.
int64_t MovieSync::GroupNowUs() const
{
    return g_get_real_time();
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
