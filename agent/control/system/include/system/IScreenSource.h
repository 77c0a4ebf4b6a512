#pragma once
// The screens: their layout, and the orientation of the primary one (read and set). The agent
// asks the X server (CX11Screen); tests hand in their own.

#include "stDeviceInfo.h"

#include <optional>
#include <vector>

struct stScreenLayout {
    int primaryWidth = 0;
    int primaryHeight = 0;
    std::vector<stMonitorRect> monitors;   // in the order the system lists them
};

// Results of a display-settings change.
constexpr int DISP_CHANGE_SUCCESSFUL = 0;
constexpr int DISP_CHANGE_RESTART = 1;
constexpr int DISP_CHANGE_FAILED = -1;
constexpr int DISP_CHANGE_BADMODE = -2;

class IScreenSource {
public:
    virtual ~IScreenSource() = default;
    // Nothing when no display can be asked.
    virtual std::optional<stScreenLayout> layout() = 0;
    // 0..3 for 0, 90, 180, 270 degrees; nothing when it cannot be read.
    virtual std::optional<int> orientation() = 0;
    // Turns the primary screen; a DISP_CHANGE_ code.
    virtual int setOrientation(int orientation) = 0;
};
