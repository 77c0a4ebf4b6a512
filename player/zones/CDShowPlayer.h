#pragma once
// The movie zone (region type 1).
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CDShowPlayer : public CPlaceholderZone {
public:
    explicit CDShowPlayer(ZoneHost& host, int regionType = ZONE_MOVIE) : CPlaceholderZone(host, regionType) {}
};
