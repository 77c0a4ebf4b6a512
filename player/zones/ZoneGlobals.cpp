/*
 * Defines the process-wide zone flags and timer-id counters with the values they hold before a
 * zone changes them.
 */
#include "ZoneGlobals.h"

std::atomic<bool> bisImagePlaying{false};
std::atomic<bool> bisVideoPlaying{true};
std::atomic<bool> bisVideoPlayStart{false};
std::atomic<bool> bisIEPlaying{true};
ZoneTimerIds g_nFrameTimerId{100, 995};
ZoneTimerIds g_nPhotoTimerId{3000, 3995};
ZoneTimerIds g_nTextTimerId{6000, 6995};
ZoneTimerIds g_nFlashTimerId{4000, 4995};
ZoneTimerIds g_nWebTimerId{5000, 5995};
// The start 11000 already lies above the limit 4995, so the first wrap() sends the counter to
// 4000.
ZoneTimerIds g_nFolderTimerId{11000, 4995, 4000};
