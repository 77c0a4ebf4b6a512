#pragma once
// The streaming zone (region types 15 and 16).
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CSWMPlayer : public CPlaceholderZone {
public:
    explicit CSWMPlayer(ZoneHost& host, int regionType = ZONE_STRMMOVIE) : CPlaceholderZone(host, regionType) {}
};
