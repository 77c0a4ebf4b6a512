/*
 * Answers questions about synchronised playback by reading the global flags and asking the sync
 * manager, whose group clock supplies the current time and the offset for converting to steady
 * time.
 */
#include "engine/GroupMovieSync.h"

#include "CPlstSyncMgr.h"
#include "engine/PlayerGlobals.h"

namespace lumora {

bool GroupMovieSync::IsSynchronised() const { return g_bSync || g_bPlstSync; }

bool GroupMovieSync::IsMaster() const { return m_manager.Leads(); }

bool GroupMovieSync::IsEscaping() const { return g_bESCNotif.load(); }

// Empty until the manager reports the group complete, so callers must handle having no start time.
std::optional<int64_t> GroupMovieSync::PlayStartUs() const {
    if (!m_manager.GroupComplete()) return std::nullopt;
    return m_manager.PlayStartUs();
}

int64_t GroupMovieSync::GroupNowUs() const { return m_manager.Clock().NowUs(); }

// The group clock is the steady clock plus an offset.
int64_t GroupMovieSync::SteadyUsAt(int64_t groupUs) const { return groupUs - m_manager.Clock().OffsetUs(); }

void GroupMovieSync::LogReferenceClock() { m_manager.LogReferenceClock(); }

}  // namespace lumora
