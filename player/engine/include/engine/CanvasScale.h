#pragma once
// Where a canvas region lands on the channel's display: the background's size sets one scale for
// the whole canvas, which is centred along the other axis.

#include "ZoneRect.h"

struct stRegion;

namespace lumora {

class CanvasScale {
public:
    // The channel display: its top-left corner on the desktop and its size.
    CanvasScale(int left, int top, int width, int height);

    // The background region sets the scale. A background or display of size 0 keeps scale 1.
    void TakeBackground(const stRegion& background);

    // The region's rectangle in desktop pixels. Sound regions (6, 16) get size 0. Whatever the
    // numbers, the rectangle lies within 65,536 pixels of the display's corner and is no larger.
    ZoneRect Map(const stRegion& region) const;

    double scale() const { return m_scale; }
    double offsetX() const { return m_offsetX; }
    double offsetY() const { return m_offsetY; }

private:
    int m_left, m_top, m_width, m_height;
    double m_scaleX = 1.0, m_scaleY = 1.0;
    double m_scale = 1.0, m_offsetX = 0.0, m_offsetY = 0.0;
};

}  // namespace lumora
