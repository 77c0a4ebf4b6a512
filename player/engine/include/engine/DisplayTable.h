#pragma once
// Places the channels on the monitors: channel k plays on the k-th monitor in reading order
// (top row first, then left to right).

#include <optional>
#include <string_view>
#include <vector>

#include "engine/ChannelInfo.h"

namespace lumora {

class DisplayTable {
public:
    // Every edge of a monitor lies within this distance of the desktop's origin, so that the
    // pixel sums made from it (and from documents) stay within an int.
    static constexpr int kMaxCoordinate = 1 << 30;

    // Monitors from a "Monitors" setting "WxH+X+Y;WxH+X+Y;…". Malformed entries, and entries
    // beyond kMaxCoordinate, are skipped.
    static std::vector<stRect> ParseMonitors(std::string_view setting);

    // The monitors in enumeration order: the configured list when the setting is not empty,
    // else the X server's monitors (needs GDK to be open; none without a display).
    static std::vector<stRect> QueryMonitors();

    // Fills `info` from monitors in enumeration order; the desktop is their bounding box. Only the
    // first four count, entries beyond them keep their contents. True when one was found.
    static bool Build(stChannelInfo& info, const std::vector<stRect>& monitors);
};

}  // namespace lumora
