/*
 * Divides both sides of a picture by one common factor, then rounds its size and its centred
 * position to whole desktop pixels.
 */
#include "PictureFit.h"

#include <algorithm>
#include <cmath>

PictureFit fitPicture(const ZoneRect& zone, int aspect, uint32_t width, uint32_t height)
{
    // A zone of size 0 has nothing to fit into: it keeps its own (empty) rectangle.
    if (aspect == ASPECT_FULL || width == 0 || height == 0 || zone.empty())
        return {zone};
    const double sx = static_cast<double>(width) / zone.width;
    const double sy = static_cast<double>(height) / zone.height;
    // A 1920x1080 picture in a 960x960 zone gives 2.0 and 1.125; dividing by the larger makes it
    // 960x540, so neither side exceeds the zone.
    double s = std::max(sx, sy);
    if (aspect == ASPECT_ORIGINAL && sx <= 1.0 && sy <= 1.0)
        s = 1.0;
    ZoneRect rect;
    rect.width = static_cast<int32_t>(std::floor(width / s + 0.5));
    rect.height = static_cast<int32_t>(std::floor(height / s + 0.5));
    rect.left = static_cast<int32_t>(std::floor((zone.width - width / s) * 0.5 + zone.left + 0.5));
    rect.top = static_cast<int32_t>(std::floor((zone.height - height / s) * 0.5 + zone.top + 0.5));
    return {rect};
}
