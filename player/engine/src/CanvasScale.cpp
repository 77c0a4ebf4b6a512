#include "engine/CanvasScale.h"

#include <cmath>

#include "DocumentRecords.h"

namespace lumora {

CanvasScale::CanvasScale(int left, int top, int width, int height)
    : m_left(left), m_top(top), m_width(width), m_height(height) {}

void CanvasScale::TakeBackground(const stRegion& background) {
    m_scaleX = m_scaleY = m_scale = 1.0;
    m_offsetX = m_offsetY = 0.0;
    // Nothing sensible to scale against: regions keep their own coordinates.
    if (m_width <= 0 || m_height <= 0 || background.Width == 0 || background.Height == 0) return;
    m_scaleX = static_cast<double>(background.Width) / m_width;
    m_scaleY = static_cast<double>(background.Height) / m_height;
    if (m_scaleX > m_scaleY) {
        m_scale = m_scaleX;
        m_offsetY = (m_height - background.Height / m_scaleX) * 0.5;
    } else {
        m_scale = m_scaleY;
        m_offsetX = (m_width - background.Width / m_scaleY) * 0.5;
    }
}

ZoneRect CanvasScale::Map(const stRegion& region) const {
    int width = region.Width, height = region.Height;
    if (region.type == ZONE_SOUND || region.type == ZONE_STRMSOUND) width = height = 0;
    if (m_scaleX == 1.0 && m_scaleY == 1.0)
        return ZoneRect{m_left + region.X, m_top + region.Y, width, height};
    auto round = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
    return ZoneRect{m_left + round(region.X / m_scale + m_offsetX), m_top + round(region.Y / m_scale + m_offsetY),
                    round(width / m_scale), round(height / m_scale)};
}

}  // namespace lumora
