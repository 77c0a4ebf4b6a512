#pragma once
// The music zone (region type 6).
// Until its medium is built it is a CPlaceholderZone: the region's time line with an empty window.

#include "CPlaceholderZone.h"
#include "DocumentRecords.h"

class CWMPlayer : public CPlaceholderZone {
public:
    explicit CWMPlayer(ZoneHost& host, int regionType = ZONE_SOUND) : CPlaceholderZone(host, regionType) {}
};
