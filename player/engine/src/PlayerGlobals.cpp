/*
 * Defines the player's shared state and its start values; only g_bESCNotif and m_dwHBMOV are
 * declared atomic here.
 */
#include "engine/PlayerGlobals.h"

namespace lumora {

stChannelInfo g_stChannelInfo{};
bool g_bReceiveCanvas = false;
bool g_bSetupShown = false;
std::atomic<bool> g_bESCNotif{false};
bool g_bBlockMouse = false;
std::atomic<int64_t> m_dwHBMOV{0};
int g_nPathChannel = 0;
int64_t g_dwLastUserExit = 0;
std::string g_strLocalIP;

}  // namespace lumora
