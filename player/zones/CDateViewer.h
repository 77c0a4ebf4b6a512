#pragma once
// The date zone (region type 13): today's date in the order of the content's date type (year,
// month and day as shown), then the weekday, joined by the delimiter. See CClockViewer.

#include "CClockViewer.h"

class CDateViewer : public CClockViewer {
public:
    using CClockViewer::CClockViewer;

protected:
    std::string buildFormat(const stRegion& region) const override;
};
