/*
 * Builds the date format from the region's first record, or an empty one without records.
 */
#include "CDateViewer.h"

#include "ClockFormat.h"
#include "DocumentRecords.h"

std::string CDateViewer::buildFormat(const stRegion& region) const
{
    auto records = region.ptrContent.records<stDateContent>();
    return records.empty() ? std::string() : ClockFormat::date(records[0]);
}
