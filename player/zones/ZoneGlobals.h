#pragma once
// Process-wide zone state.

#include "ZoneTimerIds.h"

#include <atomic>

// A picture zone shows its pictures (read by the watchdog thread).
extern std::atomic<bool> bisImagePlaying;
// The movie zones' liveness for the watchdog: a movie zone is playing, and a movie has started
// (its heartbeats are then expected).
extern std::atomic<bool> bisVideoPlaying;
extern std::atomic<bool> bisVideoPlayStart;
// The web zones' pages load (read by the watchdog thread).
extern std::atomic<bool> bisIEPlaying;

// Timer-id counters, one per zone class (the text family shares one).
extern ZoneTimerIds g_nFrameTimerId;     // CZoneMngr frames: 100 .. 995
extern ZoneTimerIds g_nPhotoTimerId;     // CXShowMngr: 3000 .. 3995
extern ZoneTimerIds g_nTextTimerId;      // the text family: 6000 .. 6995
extern ZoneTimerIds g_nFlashTimerId;     // CFlashMngr: 4000 .. 4995
extern ZoneTimerIds g_nWebTimerId;       // CIEMngr: 5000 .. 5995
// CTouchFoder: the first zone of a run takes 11000 .. 11002, every later one ids from 4000.
extern ZoneTimerIds g_nFolderTimerId;
