#pragma once
// The standby logo: the Flash movie "player.swf" of the installation folder, played by a Flash
// zone in logo mode over the channel's display once its delay has passed, until it is taken down.
// Without the movie or the Flash engine the standby screen stays black and the player goes on.

#include <memory>
#include <string>

#include "ZoneRect.h"

class CFlashMngr;
class ZoneHost;
struct stRegion;

namespace lumora {

class StandbyLogo {
public:
    static constexpr unsigned kDelaySeconds = 60;

    explicit StandbyLogo(ZoneHost& host);
    ~StandbyLogo();

    // Puts the logo zone up over `display`; false (logged) when there is none to show.
    bool Show(const ZoneRect& display, const std::string& movie, unsigned delaySeconds = kDelaySeconds);
    // Stops the zone and frees it with its records.
    void Hide();
    const CFlashMngr* zone() const { return m_zone.get(); }

    // "player.swf" in the installation folder.
    static std::string MoviePath();

private:
    ZoneHost& m_host;
    std::unique_ptr<stRegion> m_region;
    std::unique_ptr<CFlashMngr> m_zone;
};

}  // namespace lumora
