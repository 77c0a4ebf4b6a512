#include "CPlaceholderZone.h"

#include "DocumentRecords.h"

namespace {

// One id counter per zone class; movie, music and streaming have
// separate counters with the same numbers.
ZoneTimerIds g_movieIds{2000, 2995};
ZoneTimerIds g_musicIds{2000, 2995};
ZoneTimerIds g_streamIds{2000, 2995};
ZoneTimerIds g_flashIds{4000, 4995};
ZoneTimerIds g_webIds{5000, 5995};
ZoneTimerIds g_officeIds{7000, 7993};
ZoneTimerIds g_pdfIds{8000, 8995};
ZoneTimerIds g_externalIds{10000, 10995};
ZoneTimerIds g_folderIds{11000, 11995};

}  // namespace

CListZone::Traits CPlaceholderZone::traitsFor(int regionType)
{
    Traits traits;
    switch (regionType) {
    case ZONE_MOVIE:
        traits.timerIds = &g_movieIds;
        traits.idsPerZone = 3;
        traits.postsReset = true;
        break;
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
    case ZONE_SOUND:
        traits.timerIds = &g_musicIds;
        traits.idsPerZone = 3;
        traits.postsReset = true;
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
    case ZONE_STRMMOVIE:
    case ZONE_STRMSOUND:
        traits.timerIds = &g_streamIds;
        traits.idsPerZone = 3;
        break;
    case ZONE_FOLDER:
        traits.timerIds = &g_folderIds;
        traits.idsPerZone = 3;
        traits.postsReset = true;
        traits.shortFailText = true;
        break;
    case ZONE_EXTLINPUT:
        traits.timerIds = &g_externalIds;
        traits.idsPerZone = 3;
        break;
    default:
        traits.timerIds = &g_movieIds;
        break;
    }
    return traits;
}

CPlaceholderZone::CPlaceholderZone(ZoneHost& host, int regionType)
    : CListZone(host, traitsFor(regionType)), m_regionType(regionType)
{
}
