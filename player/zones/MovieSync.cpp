#include "MovieSync.h"

namespace {

MovieSync g_notSynchronised;
MovieSync* g_installed = nullptr;

}  // namespace

MovieSync& MovieSync::Current()
{
    return g_installed ? *g_installed : g_notSynchronised;
}

void MovieSync::Install(MovieSync* sync)
{
    g_installed = sync;
}
