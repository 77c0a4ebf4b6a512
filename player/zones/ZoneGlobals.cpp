#include "ZoneGlobals.h"

std::atomic<bool> bisImagePlaying{false};
std::atomic<bool> bisVideoPlaying{true};
std::atomic<bool> bisVideoPlayStart{false};
bool g_bFirstControlLoad = true;
ZoneTimerIds g_nFrameTimerId{100, 995};
ZoneTimerIds g_nPhotoTimerId{3000, 3995};
ZoneTimerIds g_nTextTimerId{6000, 6995};
