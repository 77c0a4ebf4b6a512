#pragma once
// The external-input zone (region type 19).
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CExternalDevMngr : public CPlaceholderZone {
public:
    explicit CExternalDevMngr(ZoneHost& host, int regionType = ZONE_EXTLINPUT) : CPlaceholderZone(host, regionType) {}
};
