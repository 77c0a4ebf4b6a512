/*
 * Holds the flags that the view and the worker threads share, and the steps that claim and release
 * a thread kind's busy bit.
 */
#include "AgentGlobals.h"

#include <mutex>

std::atomic<std::uint8_t> g_ucThreadBusy{0};
std::atomic<int> g_bRerunOtherSetting{0};
std::atomic<int> g_bRerunIpSetting{0};
std::atomic<int> g_bRerunEWFSetting{0};
std::atomic<int> g_bIpSettingActive{0};
std::atomic<int> g_bFirstInfoPass{0};
std::atomic<std::uint64_t> g_hViewWnd{0};

namespace {
std::mutex g_busyMutex;   // the busy bits together with the re-run flags
}

// fetch_or returns the old bits: with 0x01 set, claiming 0x02 succeeds and leaves 0x03; claiming
// it again fails.
bool claimThreadBusy(std::uint8_t bit) { return (g_ucThreadBusy.fetch_or(bit) & bit) == 0; }

void releaseThreadBusy(std::uint8_t bit) { g_ucThreadBusy.fetch_and(static_cast<std::uint8_t>(~bit)); }

bool claimSettingThread(std::uint8_t bit, std::atomic<int>& rerun) {
    std::lock_guard<std::mutex> lock(g_busyMutex);
    if (!claimThreadBusy(bit)) {
        rerun = 1;
        return false;
    }
    return true;
}

// Without the shared lock a request could raise the flag just after it was taken, and nobody would
// run it.
bool releaseSettingThread(std::uint8_t bit, std::atomic<int>& rerun) {
    std::lock_guard<std::mutex> lock(g_busyMutex);
    releaseThreadBusy(bit);
    return rerun.exchange(0) == 1;
}
