/*
 * Elects the region whose last content ends latest. Consider is called region by region and
 * carries the best end so far in m_best; the caller's trigger changes only when it returns true.
 */
#include "engine/TriggerElection.h"

#include <algorithm>
#include <limits>

#include "DocumentRecords.h"
#include "PlayerLog.h"

namespace lumora {

uint32_t TriggerElection::LastContentEnd(const stRegion& region) {
    if (region.ptrContent.empty()) return 0;
    const stContentTiming& last = region.ptrContent.timing(region.ptrContent.size() - 1);
    // Two 32-bit numbers of a document: the sum saturates instead of wrapping round to a short list.
    return static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{last.startTime} + last.duration, std::numeric_limits<uint32_t>::max()));
}

bool TriggerElection::Consider(uint8_t index, const stRegion& region, uint8_t& trigger) {
    int type = region.type;
    if (type < ZONE_MOVIE || type > ZONE_FOLDER || type == ZONE_DOC || type == ZONE_XLS) return false;
    uint32_t total = LastContentEnd(region);
    if (type == ZONE_MOVIE || type == ZONE_STRMMOVIE) {
        writeDebugLog(g_szLogPrefix, "Time of a movie zone: %d", static_cast<int>(total));
        // A movie wins a tie, another type does not win one against a movie: after a picture
        // ending at 30000 a movie ending at 30000 takes over, but not the reverse.
        if (total < m_best) return false;
        m_movieWon = true;
    } else if (!(total > m_best || (total == m_best && !m_movieWon))) {
        return false;
    }
    m_best = total;
    trigger = index;
    return true;
}

}  // namespace lumora
