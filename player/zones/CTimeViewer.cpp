/*
 * Builds the clock format from the region's first time record; without records it is an empty
 * string.
 */
#include "CTimeViewer.h"

#include "ClockFormat.h"
#include "DocumentRecords.h"

std::string CTimeViewer::buildFormat(const stRegion& region) const
{
    auto records = region.ptrContent.records<stTimeContent>();
    return records.empty() ? std::string() : ClockFormat::time(records[0]);
}
