/*
 * Tells the launcher at a regular interval that this player is alive. Create makes a window,
 * announces its id to the main thread and starts the timer; each tick looks for the launcher,
 * works out how long a started movie has been silent, and posts a heartbeat only if the image,
 * browser and video flags are all true. OnWDClose reports the end of the player and silences the
 * timer. The miss counter doubles as the off switch: once it reaches its maximum, ticks do
 * nothing.
 */
#include "engine/CWatchDog.h"

#include <glib.h>

#include <algorithm>
#include <climits>

#include "ZoneGlobals.h"
#include "engine/DebugLog.h"
#include "engine/PlayerGlobals.h"
#include "platform/MessageLoop.h"
#include "platform/RemoteWindow.h"

namespace lumora {

std::atomic<int> CWatchDog::s_channel{1};

namespace {
// Monotonic milliseconds, so a change of the PC's clock cannot fake a silence. Movie heartbeats
// have to be stamped from the same clock to be comparable.
int64_t tickCount() { return g_get_monotonic_time() / 1000; }
}

bool CWatchDog::Create() {
    m_window = std::make_unique<platform::Window>([this](const platform::Message& m) -> std::int64_t {
        if (m.msg == platform::WM_TIMER && m.wParam == kTimerId) OnTimer();
        else if (m.msg == WM_WDCLOSE) OnWDClose();
        return 0;
    });
    if (m_window->id() == 0) return false;
    OnCreate();
    return true;
}

void CWatchDog::OnCreate() {
    if (!platform::MessageLoop::postThreadMessage(m_mainThread, platform::Message::of(WM_WATCHDOGWND, Id(), 0)))
        writeDebugLog(g_szLogPrefix, " : Can't find the ID of main thread. Error Code: %d", 0);
    // All three begin as good, so that heartbeats can go out before any zone has reported.
    bisIEPlaying = true;
    bisVideoPlaying = true;
    bisImagePlaying = true;
    bisVideoPlayStart = false;
    m_window->setTimer(kTimerId, kPeriodMs);
}

void CWatchDog::OnTimer() {
    // Final once reached, since the reset below lies behind this return.
    if (m_nLauncherMiss >= kMaxMisses) return;
    if (!platform::RemoteWindow::find(kLauncher)) {
        writeDebugLog(g_szLogPrefix, " : Can't find my launcher!");
        ++m_nLauncherMiss;
        return;
    }
    // Only misses in a row count; one successful find starts the count afresh.
    m_nLauncherMiss = 0;
    int64_t now = tickCount();
    // A movie that has just started has not had time to beat yet: its silence counts from the
    // tick that first saw it started, not from the last heartbeat of an earlier movie (or none).
    const bool videoStarted = bisVideoPlayStart;
    if (videoStarted && !m_videoStartSeen)
        m_videoStartedAt = now;
    m_videoStartSeen = videoStarted;
    // Counts from the later of the two times. With a last beat at 10000, a start seen at 60000 and
    // now at 61000, the silence is 1000 ms and not 51000.
    int64_t silence = now - std::max(m_dwHBMOV.load(), m_videoStartedAt);
    if (silence <= kVideoSilenceMs || !bisVideoPlayStart) {
        // Also the way back: a movie that beats again, or is no longer started, clears an earlier
        // failure. After an escape, a long silence leaves the flag as it was.
        bisVideoPlaying = true;
    } else if (!g_bESCNotif) {
        writeDebugLog(g_szLogPrefix, "(GetTickCount() - m_dwHBMOV) =%d, bisVideoPlayStart=%d",
                      static_cast<int>(std::min<int64_t>(silence, INT_MAX)), bisVideoPlayStart ? 1 : 0);
        bisVideoPlaying = false;
    }
    bool image = bisImagePlaying, ie = bisIEPlaying, video = bisVideoPlaying;
    if (image && ie && video) {
        // Channels count from 1, so channel 1 sends WD_CHANNEL_PLAYER1 itself and channel 3 sends
        // that value plus 2.
        uint64_t wParam = WD_CHANNEL_PLAYER1 + static_cast<uint64_t>(s_channel.load()) - 1;
        platform::RemoteWindow::post(kLauncher, platform::Message::of(WM_HEARTBEAT, wParam, now));
        return;
    }
    writeDebugLog(g_szLogPrefix, "(bisImagePlaying && bisIEPlaying && bisVideoPlaying) == FALSE");
    writeDebugLog(g_szLogPrefix, "(bisImagePlaying=%d, bisIEPlaying=%d, bisVideoPlaying=%d)", image, ie, video);
}

void CWatchDog::OnWDClose() {
    if (!platform::RemoteWindow::post(kLauncher, platform::Message::of(WM_PLAYERCLOSED, 0, tickCount())))
        writeDebugLog(g_szLogPrefix, "Can't find my launcher!");
    m_window->killTimer(kTimerId);
    // The window stays until the thread ends, so a late send still finds it; it never beats again.
    m_nLauncherMiss = kMaxMisses;
}

}  // namespace lumora
