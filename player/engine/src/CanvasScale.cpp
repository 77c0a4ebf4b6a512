#include "engine/CanvasScale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "DocumentRecords.h"
#include "engine/DisplayTable.h"

namespace lumora {

namespace {
// A region lands at most this far from the display's corner and is at most this large: beyond
// any screen, yet small enough that the zones' sums of a position and a size stay within an int,
// whatever a document or a display table holds.
constexpr double kMaxExtent = 1 << 16;
constexpr int64_t kMaxDesktop = DisplayTable::kMaxCoordinate;

// Rounds half up, within [-limit, limit]; what is not a number is 0.
double roundWithin(double value, double limit) {
    if (std::isnan(value)) return 0.0;
    return std::clamp(std::floor(value + 0.5), -limit, limit);
}

int onDesktop(int origin, double offset) {
    int64_t at = origin + static_cast<int64_t>(roundWithin(offset, kMaxExtent));
    return static_cast<int>(std::clamp(at, -kMaxDesktop, kMaxDesktop));
}

int extent(double size) { return static_cast<int>(std::max(roundWithin(size, kMaxExtent), 0.0)); }
}  // namespace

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
    double x = region.X, y = region.Y, width = region.Width, height = region.Height;
    if (region.type == ZONE_SOUND || region.type == ZONE_STRMSOUND) width = height = 0;
    if (m_scaleX != 1.0 || m_scaleY != 1.0) {
        x = x / m_scale + m_offsetX;
        y = y / m_scale + m_offsetY;
        width /= m_scale;
        height /= m_scale;
    }
    // In doubles, so that nothing of a document can overflow on the way to pixels.
    return ZoneRect{onDesktop(m_left, x), onDesktop(m_top, y), extent(width), extent(height)};
}

}  // namespace lumora
