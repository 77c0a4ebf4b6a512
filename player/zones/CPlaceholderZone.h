#pragma once
// The zone of a region type whose medium this player does not show yet: it keeps the region's
// time line (start delays, durations, repeat, the trigger's end of list, the first Play's
// WM_RESETSCHDD where its class posts one) with an empty window, so every canvas runs and ends
// as it would with the medium.

#include "CListZone.h"
#include "CanvasZone.h"

class CPlaceholderZone : public CListZone, public CanvasZone {
public:
    CPlaceholderZone(ZoneHost& host, int regionType);

    using CListZone::Init;

    bool CreateZone(const ZoneRect& rect, int createParam) override { return Create(rect, createParam); }
    bool InitZone(stRegion* region, double) override { return CListZone::Init(region); }
    void SetTrigger() override { SetTrig(); }
    bool StartZone() override { return Play(); }
    bool StopZone() override { return Stop(); }
    bool CloseZone() override { return Close(); }
    bool ZoneClosed() const override { return IsClosed(); }

    int regionType() const { return m_regionType; }
    // The traits of the zone class that plays the region type.
    static Traits traitsFor(int regionType);

private:
    int m_regionType;
};
