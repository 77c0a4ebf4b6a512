#pragma once
// The zone of a region type whose medium this player does not show yet: it keeps the region's
// time line (start delays, durations, repeat, the trigger's end of list, the first Play's
// WM_RESETSCHDD where its class posts one) with an empty window, so every canvas runs and ends
// as it would with the medium.

#include "CListZone.h"

class CPlaceholderZone : public CListZone {
public:
    CPlaceholderZone(ZoneHost& host, int regionType);

    using CListZone::Init;
    // The text family's form.
    bool Init(stRegion* region, double scale) { return CListZone::Init(region); }
    bool Show() { return Play(); }

    int regionType() const { return m_regionType; }
    // The traits of the zone class that plays the region type.
    static Traits traitsFor(int regionType);

private:
    int m_regionType;
};
