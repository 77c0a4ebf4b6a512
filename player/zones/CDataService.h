#pragma once
// The data-service zone (region type 17), played over its frame.
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CDataService : public CPlaceholderZone {
public:
    explicit CDataService(ZoneHost& host, int regionType = ZONE_DATASERVICE) : CPlaceholderZone(host, regionType) {}
};
