#pragma once
// Process-wide settings that the document readers write and the player engine reads. One player
// process reads one document at a time on its main thread.

#include "DocumentRecords.h"

#include <atomic>
#include <cstdint>

// The sync settings of the schedule now running.
extern stSyncInfo SyncInfo;

// A synchronised schedule runs / this player leads it (set by the schedule reader).
extern uint8_t g_bSync;
extern uint8_t g_bMaster;
// The same for a playlist (set by the playlist reader).
extern uint8_t g_bPlstSync;
extern uint8_t g_bPlstHost;

// "Window" and "Movie" Media met in the canvas being read; reset when a canvas read starts.
// Canvases are read on the player's reading thread and these are read on its main thread.
extern std::atomic<int> g_nWindowMedia;
extern std::atomic<int> g_nMovieMedia;
