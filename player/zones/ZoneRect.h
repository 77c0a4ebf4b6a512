#pragma once
// A zone's rectangle: left and top in desktop pixels, then its size.

#include <cstdint>

struct ZoneRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const ZoneRect&) const = default;
};
