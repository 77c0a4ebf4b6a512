#pragma once
// Process-wide player state, touched only on the main thread.

#include <cstdint>

#include "DocumentGlobals.h"  // g_bSync, g_bMaster, g_bPlstSync, g_bPlstHost, SyncInfo
#include "engine/ChannelInfo.h"

namespace lumora {

// A "StartSchd" or "StartCnvs" for this channel has been taken: no more "RqAnySched" requests.
extern bool g_bReceiveCanvas;
// The channel manager's setup or wizard screen is up.
extern bool g_bSetupShown;
// An Escape or user exit is being handled.
extern bool g_bESCNotif;
// The channel the last start command's path named, 0 when it named none.
extern int g_nPathChannel;
// Monotonic milliseconds of the last "EscapeCmd".
extern int64_t g_dwLastUserExit;

}  // namespace lumora
