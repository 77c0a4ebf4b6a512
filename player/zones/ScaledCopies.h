#pragma once
// The screen-sized copies that the canvas reader made of a photo region's pictures. They belong
// to the player and go when the canvas closes; the pictures they were made from are the
// customer's and stay. A content whose copy could not be made names the original itself.

#include "CString.h"

struct stRegion;

class ScaledCopies {
public:
    // True when the path names a copy: the picture's path + "+oqd" or "+uqd" + a digit + ".jpg"/".png".
    static bool isScaledCopy(const CString& path);
    // Deletes the copies the region's contents name; any other file is left alone. Returns how many went.
    static int remove(const stRegion& region);
};
