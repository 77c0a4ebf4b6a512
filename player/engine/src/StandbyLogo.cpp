/*
 * Shows a looping Flash movie on the standby screen. Show builds a region with a single media
 * content, then creates, initialises and starts a CFlashMngr zone on it; any failure is logged and
 * returns false, leaving the black screen. Hide stops and frees both, and also serves Show and the
 * destructor.
 */
#include "engine/StandbyLogo.h"

#include <glib.h>

#include "CFlashMngr.h"
#include "DocumentRecords.h"
#include "PlayerLog.h"
#include "platform/Config.h"

namespace lumora {

namespace {
constexpr uint16_t kMovieSize = 500;
}

StandbyLogo::StandbyLogo(ZoneHost& host) : m_host(host) {}

StandbyLogo::~StandbyLogo() { Hide(); }

std::string StandbyLogo::MoviePath() { return platform::Config::instance().installDir() + "/player.swf"; }

bool StandbyLogo::Show(const ZoneRect& display, const std::string& movie, unsigned delaySeconds) {
    // Ends a movie that is still showing, so its zone never outlives the region replaced below.
    Hide();
    if (!g_file_test(movie.c_str(), G_FILE_TEST_IS_REGULAR)) {
        writeDebugLog(g_szLogPrefix, " : No standby logo %s: black standby screen", movie.c_str());
        return false;
    }
    m_region = std::make_unique<stRegion>();
    stRegion& region = *m_region;
    region.type = ZONE_FLASH;
    region.Width = static_cast<uint16_t>(display.width);
    region.Height = static_cast<uint16_t>(display.height);
    region.repeat = 1;
    region.BkColor = 0xFF000000;
    region.ptrContent = ContentList::make(ContentKind::Media, 1);
    stContent& content = region.ptrContent.records<stContent>()[0];
    content.path = movie;
    content.width = kMovieSize;
    content.height = kMovieSize;
    region.nContent = 1;

    m_zone = std::make_unique<CFlashMngr>(m_host);
    // Without the Flash engine the standby screen is the black window and the player goes on.
    if (!m_zone->Create(display, 0) || !m_zone->ready()) {
        writeDebugLog(g_szLogPrefix, "Fail to create SWF player");
        // Also clears up a zone that was only partly set up, so a failed Show leaves nothing
        // allocated.
        Hide();
        return false;
    }
    if (!m_zone->Init(&region) || !m_zone->PlayLoop(delaySeconds)) {
        writeDebugLog(g_szLogPrefix, "Fail to prepare.");
        Hide();
        return false;
    }
    return true;
}

void StandbyLogo::Hide() {
    if (m_zone) {
        m_zone->Stop();
        m_zone->Close();
    }
    // The zone goes first because Init was given the address of the region.
    m_zone.reset();
    m_region.reset();
}

}  // namespace lumora
