#pragma once
// Where a picture goes in its zone: kept at its aspect ratio and centred ("ORIGINAL" never
// enlarges a small picture, "FIT" fills one side), or stretched over the whole zone ("FULL", or
// when the document gives no size for the picture).

#include "ZoneRect.h"

#include <cstdint>

enum PictureAspect : int { ASPECT_ORIGINAL = 0, ASPECT_FIT = 1, ASPECT_FULL = 2 };

struct PictureFit {
    ZoneRect rect;  // the picture's rectangle, desktop pixels
};

// `width` x `height`: the picture's size as the document writes it.
PictureFit fitPicture(const ZoneRect& zone, int aspect, uint32_t width, uint32_t height);
