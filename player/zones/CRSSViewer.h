#pragma once
// The RSS zone (region type 12), played over its frame.
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CRSSViewer : public CPlaceholderZone {
public:
    explicit CRSSViewer(ZoneHost& host, int regionType = ZONE_RSS) : CPlaceholderZone(host, regionType) {}
};
