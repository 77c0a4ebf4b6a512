#pragma once
// The window and thread messages of the sync manager.

#include <cstdint>

// Socket notifications to the window that owns a socket: wParam = the socket, lParam = the
// event in the low word and the error (errno, 0 for none) in the high word.
inline constexpr uint32_t WM_SOCKETEVENT = 1032;
inline constexpr int64_t FD_READ = 0x01;
inline constexpr int64_t FD_ACCEPT = 0x08;
inline constexpr int64_t FD_CONNECT = 0x10;
inline constexpr int64_t FD_CLOSE = 0x20;
inline int64_t WSAGETSELECTEVENT(int64_t lParam) { return lParam & 0xFFFF; }
inline int WSAGETSELECTERROR(int64_t lParam) { return static_cast<int>((lParam >> 16) & 0xFFFF); }

// The player's state reports (sent to the player's main window, wParam 0..5).
inline constexpr uint32_t WM_SYNCMSG = 1040;

// Thread messages to the player's main thread.
inline constexpr uint32_t WM_STOPPLAY = 1043;      // the group stops: end the synchronised schedule entry
inline constexpr uint32_t WM_PLSYNCPTM = 1044;     // every member of the group has reported
inline constexpr uint32_t WM_PLSYNCSTART = 1045;   // a synchronised playlist starts (first canvas)
inline constexpr uint32_t WM_PLSYNCNEXT = 1046;    // play the next canvas; wParam = the index the master sent
inline constexpr uint32_t WM_PLSYNCRQSCED = 1047;  // ask the channel manager for all schedules
