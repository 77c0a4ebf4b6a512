#pragma once
// The Office zone (region type 7).
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class COfficeMngr : public CPlaceholderZone {
public:
    explicit COfficeMngr(ZoneHost& host, int regionType = ZONE_PPT) : CPlaceholderZone(host, regionType) {}
};
