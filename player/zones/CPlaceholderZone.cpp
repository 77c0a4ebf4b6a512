/*
 * Maps a region type to the traits its list zone runs with: the timer id counter, the number of
 * ids a zone takes from it, and flags for the reset message and the fail text. The placeholder
 * zone passes the result to its base constructor.
 */
#include "CPlaceholderZone.h"

#include "DocumentRecords.h"
#include "ZoneGlobals.h"

namespace {

// One id counter per zone class; the media, text, web, Flash and touch-folder zones keep theirs.
ZoneTimerIds g_officeIds{7000, 7993};
ZoneTimerIds g_pdfIds{8000, 8995};

}  // namespace

CListZone::Traits CPlaceholderZone::traitsFor(int regionType)
{
    Traits traits;
    switch (regionType) {
    case ZONE_FLASH:
        traits.timerIds = &g_nFlashTimerId;
        traits.idsPerZone = 4;
        traits.postsReset = true;
        traits.shortFailText = true;
        break;
    case ZONE_WEB:
        traits.timerIds = &g_nWebTimerId;
        traits.idsPerZone = 5;
        break;
    case ZONE_PPT:
    case ZONE_DOC:
    case ZONE_XLS:
        traits.timerIds = &g_officeIds;
        // The counter is shared by the three office types, so their zones draw ids from one range.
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
        traits.timerIds = &g_nFolderTimerId;
        traits.idsPerZone = 3;
        traits.postsReset = true;
        traits.shortFailText = true;
        break;
    default:
        // Other types borrow the folder zone's counter and keep the defaults for the rest.
        traits.timerIds = &g_nFolderTimerId;
        break;
    }
    return traits;
}

CPlaceholderZone::CPlaceholderZone(ZoneHost& host, int regionType)
    : CListZone(host, traitsFor(regionType)), m_regionType(regionType)
{
}
