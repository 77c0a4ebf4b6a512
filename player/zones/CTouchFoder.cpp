/*
 * Plays the items of a package as a list zone. The list machine picks an index, playContent looks
 * up its content, and PlayContent decides by the file's extension whether the Flash control gets
 * it. OnCreate makes that control, and Init and Play refuse to go on without it. m_strCurrentMovie
 * carries the last accepted item from one call to the next: playMovie is given it beside the new
 * path, and StopPlay reads it to see whether there is a movie to stop.
 */
#include "CTouchFoder.h"

#include "CFlashMngr.h"
#include "PlayerLog.h"
#include "ZoneGlobals.h"

namespace {

CListZone::Traits folderTraits()
{
    CListZone::Traits traits;
    traits.timerIds = &g_nFolderTimerId;
    traits.idsPerZone = 3;  // duration, start delay, one more
    traits.postsReset = true;
    traits.shortFailText = true;
    traits.rules.contentFirst = true;
    traits.rules.zeroDurationHolds = true;
    return traits;
}

// The text from the last dot of the file name, compared as it stands (".EXE" is no program).
std::string extensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: "/a.b/movie" gives an empty extension,
    // "/a.b/movie.swf" gives ".swf".
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}

}  // namespace

FlashControl::Factory CTouchFoder::defaultControl()
{
    return CFlashMngr::defaultControl();
}

CTouchFoder::CTouchFoder(ZoneHost& host, int, FlashControl::Factory control)
    : CListZone(host, folderTraits()), m_factory(std::move(control)), m_flash(host)
{
}

CTouchFoder::~CTouchFoder()
{
    m_machine.detach();
    if (m_timers)
        m_timers->killAll();
    m_flash.destroy();
}

bool CTouchFoder::OnCreate()
{
    m_bResetPosted = false;
    m_bWindowless = m_bLayered;
    // Without a control the zone stays, shows nothing and is not ready.
    m_bControlReady = m_flash.create(m_rcZone, m_bWindowless, m_factory);
    return true;
}

bool CTouchFoder::Init(stRegion* region)
{
    // This check has to come first, because the control is used below without a null test.
    if (!m_bControlReady)
        return false;
    if (!CListZone::Init(region))
        return false;
    m_strCurrentMovie.clear();
    // The mask keeps the low 24 bits of the colour, so 0xFF102030 reaches the control as 0x102030.
    m_flash.control()->setBackgroundColor(region->BkColor & 0xFFFFFF);
    return true;
}

void CTouchFoder::HideFlash()
{
    m_flash.hide();
}

bool CTouchFoder::Play()
{
    if (!m_bControlReady || m_bClosed)
        return false;
    m_flash.show();
    return CListZone::Play();
}

bool CTouchFoder::PlayNext()
{
    return m_machine.playNext();
}

ContentListMachine::Start CTouchFoder::playContent(size_t index)
{
    // An item that plays nothing still has its time: the list goes on by its duration.
    return PlayContent(mediaContent(index)) ? ContentListMachine::Start::Shown : ContentListMachine::Start::Failed;
}

// A null item stops the movie and counts as success. False means that the item shows nothing,
// which playContent passes on as Failed.
bool CTouchFoder::PlayContent(const stContent* item)
{
    if (!item) {
        StopPlay();
        return true;
    }
    FlashControl* control = m_flash.control();
    m_flash.moveToZone();
    control->setScale(CFlashMngr::scaleMode(item->aspect, m_rcZone.width, m_rcZone.height, item->width, item->height));
    if (item->path.empty())
        return false;
    const std::string extension = extensionOf(item->path);
    if (extension == ".exe") {
        // A program of the package: never started on this system.
        writeDebugLog(g_szLogPrefix, "Unable to open: %s", item->path.c_str());
        HideFlash();
        control->stopPlay();
        // With the program's path recorded, a later StopPlay finds no ".swf" and leaves the
        // control alone.
        m_strCurrentMovie = item->path;
        return false;
    }
    if (extension != ".swf")
        return false;
    // m_strCurrentMovie still names the previous item here, and it changes after a successful
    // load, not before.
    if (!m_flash.playMovie(item->path, m_strCurrentMovie))
        return false;
    m_strCurrentMovie = item->path;
    return true;
}

// The list's own stop: the window is hidden in every case, but the movie is stopped just when the
// machine has no current item.
void CTouchFoder::stopPlay()
{
    HideFlash();
    if (!m_machine.current())
        StopPlay();
}

// False means that no item has been accepted since Init. The name is kept after the stop.
bool CTouchFoder::StopPlay()
{
    if (m_strCurrentMovie.empty())
        return false;
    if (extensionOf(m_strCurrentMovie) == ".swf")
        if (FlashControl* control = m_flash.control())
            control->stopPlay();
    return true;
}

bool CTouchFoder::Stop()
{
    if (!m_bControlReady)
        return false;
    StopPlay();
    m_machine.stop();
    return true;
}

bool CTouchFoder::Close()
{
    HideFlash();
    StopPlay();
    m_machine.detach();
    if (m_timers)
        m_timers->killAll();
    m_flash.destroy();
    // From here Init, Play and Stop return false until OnCreate has made a new control.
    m_bControlReady = false;
    DestroyWindow();
    m_bClosed = true;
    return true;
}
