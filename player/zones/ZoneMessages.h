#pragma once
// The thread messages that zones post to the player's main thread.

#include <cstdint>

// The trigger zone's list has ended: one pass of the canvas is over.
inline constexpr uint32_t WM_CNVSLOOP = 1030;
// The first zone of a canvas has started playing: the schedule end is armed again.
inline constexpr uint32_t WM_RESETSCHDD = 1042;
// A movie zone is alive (wParam 1): sent every 5 s for the video watchdog.
inline constexpr uint32_t WM_HEARTBEAT = 1036;
// Synchronised play lags persistently: ask the channel manager for all schedules again.
inline constexpr uint32_t WM_RQANYSCHEDALL = 1039;
