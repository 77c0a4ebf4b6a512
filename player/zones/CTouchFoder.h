#pragma once
// The touch-folder zone (region type 18).
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CTouchFoder : public CPlaceholderZone {
public:
    explicit CTouchFoder(ZoneHost& host, int regionType = ZONE_FOLDER) : CPlaceholderZone(host, regionType) {}
};
