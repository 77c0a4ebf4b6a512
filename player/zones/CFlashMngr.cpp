#include "CFlashMngr.h"

#include "PictureFit.h"
#include "PlayerLog.h"
#include "RuffleControl.h"
#include "ZoneGlobals.h"
#include "ZoneHost.h"
#include "ZoneMessages.h"

namespace {

CListZone::Traits flashTraits()
{
    CListZone::Traits traits;
    traits.timerIds = &g_nFlashTimerId;
    traits.idsPerZone = 4;  // duration, start delay, replay, loop
    traits.shortFailText = true;
    traits.rules.contentFirst = true;
    traits.rules.zeroDurationHolds = true;
    // A playTime of 0 arms no replay: the movie is not restarted over and over.
    traits.rules.replay = true;
    return traits;
}

}  // namespace

FlashControl::Factory CFlashMngr::defaultControl()
{
    return [](bool transparent) { return RuffleControl::make(transparent); };
}

const char* CFlashMngr::scaleMode(int aspect, int zoneWidth, int zoneHeight, int movieWidth, int movieHeight)
{
    if (aspect == ASPECT_FULL)
        return "ExactFit";
    if (aspect != ASPECT_ORIGINAL)
        return "showAll";
    // A movie that fits is shown at its own size.
    return (zoneWidth < movieWidth || zoneHeight < movieHeight) ? "showAll" : "NoScale";
}

CFlashMngr::CFlashMngr(ZoneHost& host, int, FlashControl::Factory control)
    : CListZone(host, flashTraits()), m_factory(std::move(control)), m_flash(host)
{
}

CFlashMngr::~CFlashMngr()
{
    m_machine.detach();
    if (m_timers)
        m_timers->killAll();
    m_flash.destroy();
}

bool CFlashMngr::OnCreate()
{
    m_bWindowless = m_bLayered;
    // Without a control the zone stays, shows nothing and is not ready.
    m_bControlReady = m_flash.create(m_rcZone, m_bWindowless, m_factory);
    return true;
}

bool CFlashMngr::Init(stRegion* region)
{
    if (!m_bControlReady)
        return false;
    if (!CListZone::Init(region))
        return false;
    m_tmLoop = extraTimerId(0);
    m_bLoopArmed = false;
    m_bLogoMode = false;
    m_strCurrentMovie.clear();
    m_nFlashBackColor = region->BkColor & 0xFFFFFF;
    m_flash.control()->setBackgroundColor(m_nFlashBackColor);
    return true;
}

void CFlashMngr::HideFlash()
{
    m_flash.hide();
}

bool CFlashMngr::Play()
{
    if (!m_bControlReady || m_bClosed)
        return false;
    if (!m_bLogoMode && !m_bResetPosted) {
        m_bResetPosted = true;
        postToMain(WM_RESETSCHDD);
    }
    if (!m_wnd.visible())
        m_wnd.show();
    m_flash.show();
    return m_machine.play();
}

bool CFlashMngr::PlayNext()
{
    return m_machine.playNext();
}

ContentListMachine::Start CFlashMngr::playContent(size_t index)
{
    // A movie that cannot be loaded still has its time: the list goes on by its duration.
    return PlayContent(mediaContent(index)) ? ContentListMachine::Start::Shown : ContentListMachine::Start::Failed;
}

bool CFlashMngr::PlayContent(const stContent* content)
{
    if (!content) {
        StopPlay();
        return true;
    }
    FlashControl* control = m_flash.control();
    m_flash.moveToZone();
    control->setScale(scaleMode(content->aspect, m_rcZone.width, m_rcZone.height, content->width, content->height));
    if (content->path.empty())
        return false;
    if (!m_flash.playMovie(content->path, m_strCurrentMovie))
        return false;
    m_strCurrentMovie = content->path;
    return true;
}

void CFlashMngr::stopPlay()
{
    HideFlash();
    // At the end of the list the movie stops; in a gap it only leaves the screen.
    if (!m_machine.current())
        StopPlay();
}

void CFlashMngr::StopPlay()
{
    if (FlashControl* control = m_flash.control())
        control->stopPlay();
}

bool CFlashMngr::PlayLoop(uint32_t seconds)
{
    if (!m_bControlReady || m_bClosed)
        return false;
    m_bLogoMode = true;
    if (!m_wnd.visible())
        m_wnd.show();
    m_flash.show();
    HideFlash();
    if (m_timers)
        m_timers->set(m_tmLoop, ContentListMachine::delayMs(seconds, 0));
    m_bLoopArmed = true;
    return true;
}

void CFlashMngr::OnTimer(uint32_t id)
{
    if (id == m_tmLoop && m_bLoopArmed) {
        // Once: the logo keeps playing (and looping as the movie itself does) until the zone stops.
        if (m_timers)
            m_timers->kill(m_tmLoop);
        m_bLoopArmed = false;
        PlayContent(mediaContent(0));
        return;
    }
    m_machine.onTimer(id);
}

bool CFlashMngr::Stop()
{
    if (!m_bControlReady)
        return false;
    StopPlay();
    m_machine.stop();
    if (m_bLoopArmed && m_timers)
        m_timers->kill(m_tmLoop);
    m_bLoopArmed = false;
    return true;
}

bool CFlashMngr::Close()
{
    HideFlash();
    StopPlay();
    m_machine.detach();
    if (m_timers)
        m_timers->killAll();
    m_bLoopArmed = false;
    m_flash.destroy();
    m_bControlReady = false;
    DestroyWindow();
    m_bClosed = true;
    return true;
}
