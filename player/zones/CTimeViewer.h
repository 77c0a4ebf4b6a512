#pragma once
// The time zone (region type 14): the clock, on 24 hours or on 12 with the AM/PM mark before the
// hour, hours, minutes and seconds as shown, joined by the delimiter. See CClockViewer.

#include "CClockViewer.h"

class CTimeViewer : public CClockViewer {
public:
    using CClockViewer::CClockViewer;

protected:
    std::string buildFormat(const stRegion& region) const override;
};
