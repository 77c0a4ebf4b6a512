#pragma once
// The web zone (region type 5).
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CIEMngr : public CPlaceholderZone {
public:
    explicit CIEMngr(ZoneHost& host, int regionType = ZONE_WEB) : CPlaceholderZone(host, regionType) {}
};
