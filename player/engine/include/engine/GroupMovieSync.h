#pragma once
// The synchronised group as the movie zones see it (MovieSync), answered from the player's sync
// manager and flags. The player installs it while its sync manager exists.

#include "MovieSync.h"

class CPlstSyncMgr;

namespace lumora {

class GroupMovieSync : public MovieSync {
public:
    explicit GroupMovieSync(CPlstSyncMgr& manager) : m_manager(manager) {}

    bool IsSynchronised() const override;
    bool IsMaster() const override;
    bool IsEscaping() const override;
    std::optional<int64_t> PlayStartUs() const override;
    int64_t GroupNowUs() const override;
    int64_t SteadyUsAt(int64_t groupUs) const override;
    void LogReferenceClock() override;

private:
    CPlstSyncMgr& m_manager;
};

}  // namespace lumora
