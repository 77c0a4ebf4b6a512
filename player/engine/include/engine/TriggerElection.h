#pragma once
// Which region's end of list ends one pass of the canvas: the longest list, ties to movies.

#include <cstdint>

struct stRegion;

namespace lumora {

class TriggerElection {
public:
    // Start + duration (seconds) of the region's last content; 0 for an empty list.
    static uint32_t LastContentEnd(const stRegion& region);

    // Considers region `index` after it was handled; true when it became the trigger. A canvas
    // without an eligible region leaves `trigger` as the previous canvas left it.
    bool Consider(uint8_t index, const stRegion& region, uint8_t& trigger);

private:
    uint32_t m_best = 0;
    bool m_movieWon = false;
};

}  // namespace lumora
