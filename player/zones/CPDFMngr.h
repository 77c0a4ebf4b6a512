#pragma once
// The PDF zone (region type 10).
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CPDFMngr : public CPlaceholderZone {
public:
    explicit CPDFMngr(ZoneHost& host, int regionType = ZONE_PDF) : CPlaceholderZone(host, regionType) {}
};
