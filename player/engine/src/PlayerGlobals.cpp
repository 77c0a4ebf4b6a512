#include "engine/PlayerGlobals.h"

namespace lumora {

stChannelInfo g_stChannelInfo{};
bool g_bReceiveCanvas = false;
bool g_bSetupShown = false;
bool g_bESCNotif = false;
int g_nPathChannel = 0;
int64_t g_dwLastUserExit = 0;

}  // namespace lumora
