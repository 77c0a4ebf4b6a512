#include "AgentGlobals.h"

std::atomic<std::uint8_t> g_ucThreadBusy{0};
std::atomic<int> g_bRerunOtherSetting{0};
std::atomic<int> g_bRerunIpSetting{0};
std::atomic<int> g_bRerunEWFSetting{0};
std::atomic<int> g_bIpSettingActive{0};
std::atomic<int> g_bFirstInfoPass{0};
std::atomic<std::uint64_t> g_hViewWnd{0};
