#pragma once
// Process-wide player state, touched only on the main thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "DocumentGlobals.h"  // g_bSync, g_bMaster, g_bPlstSync, g_bPlstHost, SyncInfo
#include "engine/ChannelInfo.h"
#include "ZoneGlobals.h"  // bisImagePlaying, bisVideoPlaying, bisVideoPlayStart

namespace lumora {

// A "StartSchd" or "StartCnvs" for this channel has been taken: no more "RqAnySched" requests.
extern bool g_bReceiveCanvas;
// The channel manager's setup or wizard screen is up.
extern bool g_bSetupShown;
// An Escape or user exit is being handled (read by the watchdog thread).
extern std::atomic<bool> g_bESCNotif;
// The mouse reaches nothing in the player's window while this is set.
extern bool g_bBlockMouse;
// Liveness of the zones that the watchdog reads (the picture, movie and web zones keep theirs).
using ::bisIEPlaying;
using ::bisVideoPlaying;
using ::bisVideoPlayStart;
// Monotonic milliseconds of the movie zone's last heartbeat.
extern std::atomic<int64_t> m_dwHBMOV;
// The channel the last start command's path named, 0 when it named none.
extern int g_nPathChannel;
// Monotonic milliseconds of the last "EscapeCmd".
extern int64_t g_dwLastUserExit;
// This PC's IPv4 address, taken from its interfaces when the window is made (empty before); the
// sync manager is given it.
extern std::string g_strLocalIP;

}  // namespace lumora
