#pragma once
// The watchdog's hidden window on its own thread (ThreadTable). Every 3 s it tells the launcher
// that this player is alive, as long as its zones report that they are healthy; when the player
// closes it tells the launcher once (WM_WDCLOSE from the main thread).

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Window.h"
#include "ZoneMessages.h"

namespace lumora {

constexpr uint32_t WM_WATCHDOGWND = 1029;
constexpr uint32_t WM_WDCLOSE = 1035;
using ::WM_HEARTBEAT;  // the launcher's heartbeat has the number of the zones' one
constexpr uint32_t WM_PLAYERCLOSED = 1037;
constexpr uint64_t WD_CHANNEL_PLAYER1 = 34;

class CWatchDog {
public:
    static constexpr const char* kLauncher = "VitrelPlayerLauncher";
    static constexpr unsigned kTimerId = 8;
    static constexpr unsigned kPeriodMs = 3000;
    static constexpr int kMaxMisses = 7;
    static constexpr int64_t kVideoSilenceMs = 16000;

    // The watchdog that reports its window to the player's main thread.
    explicit CWatchDog(platform::ThreadId mainThread = 0) : m_mainThread(mainThread) {}

    // Makes the window on the calling thread, reports it to the main thread and starts the
    // heartbeat; false when the window cannot be made.
    bool Create();
    platform::WindowId Id() const { return m_window ? m_window->id() : 0; }

    // This player's channel, for the heartbeat's wParam (33 + the channel); set by the main thread.
    static std::atomic<int> s_channel;

    // Timer 8.
    void OnTimer();
    // WM_WDCLOSE: the closed message to the launcher; the heartbeat ends with the window.
    void OnWDClose();

private:
    void OnCreate();

    platform::ThreadId m_mainThread;
    int m_nLauncherMiss = 0;
    bool m_videoStartSeen = false;  // bisVideoPlayStart at the last tick
    int64_t m_videoStartedAt = 0;   // the tick that saw the movie start
    std::unique_ptr<platform::Window> m_window;
};

}  // namespace lumora
