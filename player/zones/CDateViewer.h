#pragma once
// The date zone (region type 13), played over its frame.
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CDateViewer : public CPlaceholderZone {
public:
    explicit CDateViewer(ZoneHost& host, int regionType = ZONE_DATE) : CPlaceholderZone(host, regionType) {}
};
