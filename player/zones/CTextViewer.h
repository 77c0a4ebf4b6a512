#pragma once
// The text zone (region type 11), played over its frame.
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CTextViewer : public CPlaceholderZone {
public:
    explicit CTextViewer(ZoneHost& host, int regionType = ZONE_TEXT) : CPlaceholderZone(host, regionType) {}
};
