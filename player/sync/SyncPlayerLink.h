#pragma once
// What the sync manager needs of the player it runs in. The player fills it in; tests put fakes.

#include "platform/Message.h"

#include <cstdint>
#include <functional>
#include <string>

struct SyncPlayerLink {
    // The thread that gets WM_STOPPLAY, WM_PLSYNCPTM, WM_PLSYNCSTART, WM_PLSYNCNEXT, WM_PLSYNCRQSCED.
    platform::ThreadId mainThread = 0;
    // The player's state report (WM_SYNCMSG with this wParam, sent to its main window).
    std::function<void(uint64_t)> report;
    // The launcher channel of this player.
    int channel = 0;
    // The player holds a schedule or canvas from the channel manager (g_bReceiveCanvas).
    std::function<bool()> holdsCanvas;
    // An Escape or user exit is being handled (g_bESCNotif).
    std::function<bool()> escapeHandled;
    // A synchronised schedule runs (g_bSync) / a synchronised playlist runs (g_bPlstSync).
    std::function<bool()> scheduleSync;
    std::function<bool()> playlistSync;
    // Sends a text to the channel manager ("Escapekey").
    std::function<void(const std::string&)> tellChannelManager;
};
