#include "CPlaceholderZone.h"

#include "DocumentRecords.h"

namespace {

// One id counter per zone class; the media and text zones keep theirs.
ZoneTimerIds g_flashIds{4000, 4995};
ZoneTimerIds g_webIds{5000, 5995};
ZoneTimerIds g_officeIds{7000, 7993};
ZoneTimerIds g_pdfIds{8000, 8995};
ZoneTimerIds g_folderIds{11000, 11995};

}  // namespace

CListZone::Traits CPlaceholderZone::traitsFor(int regionType)
{
    Traits traits;
    switch (regionType) {
    case ZONE_FLASH:
        traits.timerIds = &g_flashIds;
        traits.idsPerZone = 4;
        traits.postsReset = true;
        traits.shortFailText = true;
        break;
    case ZONE_WEB:
        traits.timerIds = &g_webIds;
        traits.idsPerZone = 5;
        break;
    case ZONE_PPT:
    case ZONE_DOC:
    case ZONE_XLS:
        traits.timerIds = &g_officeIds;
        traits.idsPerZone = 6;
        traits.postsReset = true;
        break;
    case ZONE_PDF:
        traits.timerIds = &g_pdfIds;
        traits.idsPerZone = 3;
        traits.postsReset = true;
        traits.shortFailText = true;
        break;
    case ZONE_FOLDER:
        traits.timerIds = &g_folderIds;
        traits.idsPerZone = 3;
        traits.postsReset = true;
        traits.shortFailText = true;
        break;
    default:
        traits.timerIds = &g_folderIds;
        break;
    }
    return traits;
}

CPlaceholderZone::CPlaceholderZone(ZoneHost& host, int regionType)
    : CListZone(host, traitsFor(regionType)), m_regionType(regionType)
{
}
