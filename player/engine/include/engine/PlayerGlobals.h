#pragma once
// Process-wide player state, touched only on the main thread.

#include <cstdint>

#include "engine/ChannelInfo.h"

namespace lumora {

// A "StartSchd" or "StartCnvs" for this channel has been taken: no more "RqAnySched" requests.
extern bool g_bReceiveCanvas;
// The channel manager's setup or wizard screen is up.
extern bool g_bSetupShown;
// An Escape or user exit is being handled.
extern bool g_bESCNotif;
// Synchronised schedule or playlist running, and whether this player leads it.
extern bool g_bSync;
extern bool g_bMaster;
extern bool g_bPlstSync;
extern bool g_bPlstHost;
// The channel the last start command's path named, 0 when it named none.
extern int g_nPathChannel;
// Monotonic milliseconds of the last "EscapeCmd".
extern int64_t g_dwLastUserExit;

}  // namespace lumora
