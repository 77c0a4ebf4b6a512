#pragma once
// What the canvas asks of the zone of one region, whatever its medium: the canvas makes it, gives it
// its region, elects it trigger, starts, stops and closes it, and deletes it once it is closed.
// Each zone class implements it over its own base (the content-list zones over CListZone, the text
// family over its viewer).

#include "ZoneRect.h"

struct stRegion;

class CanvasZone {
public:
    virtual ~CanvasZone() = default;

    // The zone window at `rect` (desktop pixels); the parameter is the region's transparency for
    // Flash and touch zones and the region type for Office zones.
    virtual bool CreateZone(const ZoneRect& rect, int createParam) = 0;
    // The region's contents; `scale` is the canvas's scale, which the text family applies to fonts.
    virtual bool InitZone(stRegion* region, double scale) = 0;
    virtual void SetTrigger() = 0;
    // Play for the content-list zones, Show for the text family.
    virtual bool StartZone() = 0;
    virtual bool StopZone() = 0;
    // Releases the medium and the windows; the zone may be deleted once ZoneClosed().
    virtual bool CloseZone() = 0;
    virtual bool ZoneClosed() const = 0;
};
