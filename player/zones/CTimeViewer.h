#pragma once
// The time zone (region type 14), played over its frame.
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CTimeViewer : public CPlaceholderZone {
public:
    explicit CTimeViewer(ZoneHost& host, int regionType = ZONE_TIME) : CPlaceholderZone(host, regionType) {}
};
