#pragma once
// The screens as the X server's RandR extension describes them. The configuration's Monitors
// setting, when present, stands in for the layout (a virtual display cannot fake monitors).

#include "system/IScreenSource.h"

#include <string_view>

class CX11Screen : public IScreenSource {
public:
    std::optional<stScreenLayout> layout() override;
    std::optional<int> orientation() override;
    int setOrientation(int orientation) override;

    // "1920x1080+0+0;1920x1080+1920+0" -> the rectangles; malformed entries are skipped.
    static std::vector<stMonitorRect> parseMonitors(std::string_view setting);
};
