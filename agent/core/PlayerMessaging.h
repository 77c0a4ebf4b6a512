#pragma once
// The agent's messages to the windows of other processes, found by title at every send: the
// channel-1 player, the channel manager and the launcher.

#include "AgentLog.h"

#include <cstdint>
#include <string>

constexpr const char* kPlayerWindow = "ChPlayer_ch01";
constexpr const char* kChannelManagerWindow = "Channel_Manager";
constexpr const char* kLauncherWindow = "VitrelPlayerLauncher";
constexpr std::uint64_t WD_AGENT = 22;   // the agent's heartbeat id at the launcher

// WM_COPYDATA to "ChPlayer_ch01" (cbData = length + 1), waiting until the player has handled
// it: 1 when it did, 0 when the window is absent or did not answer. sendMsgToPlayer is silent,
// sendCopyDataMSGtoPlayer logs "Can't send WM_COPYDATA" when the window is absent. Only where
// the answer (or the player having handled the text) matters, and never on a main loop.
int sendMsgToPlayer(const std::string& text, std::uint64_t dwData = 1);
int sendCopyDataMSGtoPlayer(const std::string& text, std::uint64_t dwData = 1);
// The same without waiting, from any thread: the texts keep their order at the player, and a
// send that fails is logged when that is known. "Can't send WM_COPYDATA" goes out under `tag`
// when the window is absent.
void postCopyDataMSGtoPlayer(const std::string& text, std::uint64_t dwData, std::uint64_t wParam,
                             AgentTag tag = AgentTag::Perivox);

// Thread_SendHeartbeat: WM_AGENT_HEARTBEAT (WD_AGENT, tick count) posted to the launcher; 1 sent.
int sendHeartbeat();
// Thread_SendQJInitialized: "QJInitialized" to the player once a UI client is connected and the
// player window exists.
void startThreadSendQJInitialized();
// "Disconnected" to the player before an IP change (the manager connection flag drops to 0).
void notifyPlayerDisconnected();
// The milliseconds since boot, as GetTickCount gives them (wraps after 49.7 days).
std::uint32_t tickCount();
