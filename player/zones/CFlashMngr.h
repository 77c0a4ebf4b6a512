#pragma once
// The Flash zone (region type 4), played over its frame.
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CFlashMngr : public CPlaceholderZone {
public:
    explicit CFlashMngr(ZoneHost& host, int regionType = ZONE_FLASH) : CPlaceholderZone(host, regionType) {}
};
