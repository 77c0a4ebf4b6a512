/*
 * Shows a region's pictures in turn through two views: a PictureShow, which can apply an effect,
 * and a CPNGViewer for pictures without one. The list machine asks playContent for an index;
 * playContent fits the picture into the zone, and LoadImageFixedSize chooses the view. m_bPngShown
 * tells which view holds the picture, m_rcImage where it lies, and m_lastStart how the last
 * attempt ended, which OnTimer needs for its retries. The calls go create, Init, Play, Stop,
 * Close; while the picture show is busy, Close leaves the destruction to a timer.
 */
#include "CXShowMngr.h"

#include "CPNGViewer.h"
#include "DocumentGlobals.h"
#include "DocumentRecords.h"
#include "PictureLoader.h"
#include "PictureShow.h"
#include "PlayerLog.h"
#include "ZoneGlobals.h"
#include "ZoneHost.h"
#include "ZoneMessages.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr uint32_t kBusyRetryMs = 300;
constexpr uint32_t kCloseWaitMs = 500;
constexpr int kBusyRetryLimit = 100;
// With a movie in the canvas the picture timers run this much early (units of 4 ms).
constexpr int kEarlyWithMovie = 15;

CListZone::Traits photoTraits()
{
    CListZone::Traits traits;
    traits.timerIds = &g_nPhotoTimerId;
    traits.idsPerZone = 4;  // duration, start delay, busy retry, close wait
    traits.postsReset = true;
    traits.shortFailText = true;
    traits.rules.contentFirst = true;
    traits.rules.zeroDurationHolds = true;
    return traits;
}

// Lower case makes ".PNG" and ".png" choose the same view. The lambda takes unsigned char because
// tolower is undefined for negative values.
std::string lowerExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

CXShowMngr::CXShowMngr(ZoneHost& host, bool officeImage)
    : CListZone(host, photoTraits()), m_loader(std::make_unique<PictureLoader>()), m_bOfficeImage(officeImage)
{
}

CXShowMngr::~CXShowMngr()
{
    // The list and the timers are cut off before the views go, as both lead to code that uses
    // them.
    m_machine.detach();
    if (m_timers)
        m_timers->killAll();
    m_pPngViewer.reset();
    m_show.reset();
}

bool CXShowMngr::OnCreate()
{
    m_bResetPosted = false;
    m_rcImage = m_rcZone;
    m_show = std::make_unique<PictureShow>(m_host);
    if (!m_show->create(m_rcZone)) {
        writeDebugLog(g_szLogPrefix, "Fail to create a host window for ActiveX of XShow!");
        m_show.reset();
        return false;
    }
    bisImagePlaying = true;
    m_bControlReady = true;
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    if (!m_pPngViewer) {
        m_pPngViewer = std::make_unique<CPNGViewer>(m_host);
        if (!m_pPngViewer->create(m_rcZone)) {
            writeDebugLog(g_szLogPrefix, " : Fail to create CPNGViewer");
            m_pPngViewer.reset();
            return false;
        }
        // The viewer's window is shown once and then parked; after this the class just moves it
        // into place and away again.
        m_pPngViewer->window().show();
        m_pPngViewer->window().parkAt(m_rcZone.left, m_rcZone.top);
    }
    return true;
}

bool CXShowMngr::Init(stRegion* region)
{
    if (!m_bControlReady)
        return false;
    if (!CListZone::Init(region))
        return false;
    m_clrControlBack = region->BkColor & 0xFFFFFF;
    // These two ids are the zone's own, beyond the duration and start delay of the list; OnTimer
    // tells them apart from the machine's.
    m_tmBusyRetry = extraTimerId(0);
    m_tmCloseWait = extraTimerId(1);
    m_strCurrentPath.clear();
    m_bBusyRetryArmed = m_bCloseWaitArmed = false;
    m_tmBusyCount = 0;
    m_bClosed = false;
    m_bPngShown = false;
    // With a movie in the canvas the value is 15, which makes durations and gaps 4 * 15 = 60 ms
    // shorter and the first delay 12 * 15 = 180 ms shorter. Without one all three stay as they
    // are. The choice is made once per Init.
    m_nEarly = g_nMovieMedia != 0 ? kEarlyWithMovie : 0;
    // A copy is changed, so the traits keep their unshortened rules for the next Init.
    ContentListMachine::Rules rules = m_traits.rules;
    rules.durationShortMs = 4 * m_nEarly;
    rules.gapShortMs = 4 * m_nEarly;
    rules.firstDelayShortMs = 12 * m_nEarly;
    m_machine.setRules(rules);
    m_show->setBackColor(m_clrControlBack);
    // The first picture is decoded now, beside the other zones' first pictures, so that the
    // canvas's start finds them all ready instead of decoding one after the other.
    prefetch(0);
    return true;
}

bool CXShowMngr::Play()
{
    writeDebugLog(g_szLogPrefix, "CXShowMngr::Play()");
    if (!m_bControlReady || m_bClosed)
        return false;
    if (!m_bResetPosted) {
        m_bResetPosted = true;
        writeDebugLog(g_szLogPrefix, "[noSync] PostThreadMessage(_Module.m_dwMainThreadID, WM_RESETSCHDD, 0, 0L)");
        postToMain(WM_RESETSCHDD);
    }
    // Whatever an earlier run left on screen is parked before the list starts.
    stopPlay();
    if (!m_machine.play())
        return false;  // a region without contents stays parked
    if (!m_wnd.visible())
        m_wnd.show();
    if (m_show && !m_show->window().visible())
        m_show->window().show();
    return true;
}

bool CXShowMngr::PlayNext()
{
    const bool shown = m_machine.playNext();
    if (!shown)
        writeDebugLog(g_szLogPrefix, "Fail to PlayNext() of CXShow");
    return shown;
}

bool CXShowMngr::GetIsBusy() const
{
    return m_show && m_show->isBusy();
}

// The result steers the list: Shown lets the content's time run, even for a null content or an
// empty path; Failed reports a picture that could not be shown; NotNow leaves the picture to the
// busy retry. Every return also stores its result in m_lastStart, and a new return path must do
// the same, or OnTimer would judge by an old one.
ContentListMachine::Start CXShowMngr::playContent(size_t index)
{
    using Start = ContentListMachine::Start;
    writeDebugLog(g_szLogPrefix, "CXShowMngr::PlayContent(pstContent pCont)");
    m_wnd.move(m_rcZone);
    const stContent* content = mediaContent(index);
    if (!content) {
        stopPlay();
        return m_lastStart = Start::Shown;
    }
    if (GetIsBusy()) {
        writeDebugLog(g_szLogPrefix, "GetIsBusy() == VARIANT_TRUE");
        // A retry that meets a busy show again finds the timer armed and leaves its period
        // running.
        if (!m_bBusyRetryArmed && m_timers) {
            m_timers->set(m_tmBusyRetry, kBusyRetryMs);
            m_bBusyRetryArmed = true;
        }
        return m_lastStart = Start::NotNow;
    }
    if (content->path.empty()) {
        // The reader found no file for this content: its time passes with nothing shown.
        hidePictures();
        m_strCurrentPath.clear();
        prefetchAfter(index);
        return m_lastStart = Start::Shown;
    }

    const PictureFit fit = fitPicture(m_rcZone, content->aspect, content->width, content->height);
    // The rectangle is stored before loading because the parking code reads it too.
    m_rcImage = fit.rect;
    // Numbers with the top bit set name no effect.
    const uint8_t effect = (content->trEffect & 0x80) ? 0 : content->trEffect;
    m_show->setEffect(effect);

    const bool loaded = LoadImageFixedSize(content->path, m_rcImage, effect) == Load::Shown;
    if (loaded) {
        writeDebugLog(g_szLogPrefix, "set bisImagePlaying TRUE in LoadImageFixedSize");
        bisImagePlaying = true;
        // LoadImageFixedSize has just updated this flag, so it names the view of the new picture,
        // and that one is moved to the fitted rectangle.
        if (m_bPngShown) {
            m_show->window().parkAt(m_rcImage.left, m_rcImage.top);
            m_pPngViewer->window().move(m_rcImage);
        } else {
            m_show->window().move(m_rcImage);
        }
    } else {
        writeDebugLog(g_szLogPrefix, "set bisImagePlaying FALSE in LoadImageFixedSize");
        bisImagePlaying = false;
        // The broken picture is skipped: none is shown for its time, and the list goes on.
        hidePictures();
    }
    m_strCurrentPath = content->path;
    prefetchAfter(index);
    return m_lastStart = loaded ? Start::Shown : Start::Failed;
}

// Chooses the view and loads the picture into it. Without m_bOfficeImage, "a.jpg" goes to the
// picture show and "a.png" with effect 0 to the PNG viewer; with it, "a.jpg" with effect 0 goes to
// the PNG viewer as well. Any effect other than 0 sends either file to the picture show. The
// caller places the windows afterwards.
CXShowMngr::Load CXShowMngr::LoadImageFixedSize(const std::string& path, const ZoneRect& rect, uint8_t effect)
{
    if (rect.empty()) {
        // A region of size 0 has no room for a picture.
        writeDebugLog(g_szLogPrefix, "Image Loading failed!");
        return Load::Failed;
    }
    const std::string extension = lowerExtension(path);
    if ((!m_bOfficeImage && extension != ".png") || effect != 0) {
        // The size is the fitted one that prefetch also asks for, so that a picture prepared ahead
        // matches this request.
        PictureLoader::Surface picture = m_loader->take(path, rect.width, rect.height);
        if (!m_show->load(std::move(picture)) || !m_show->start()) {
            writeDebugLog(g_szLogPrefix, "Image Loading failed!");
            return Load::Failed;
        }
        // The PNG leaves once the new picture has loaded and started, not earlier.
        if (m_bPngShown) {
            m_pPngViewer->window().parkAt(m_rcZone.left, m_rcZone.top);
            m_pPngViewer->Clear();
            m_bPngShown = false;
        }
        return Load::Shown;
    }
    m_bPngShown = m_pPngViewer->ShowImage(path, rect.left, rect.top, rect.width, rect.height, *m_loader);
    if (!m_bPngShown) {
        writeDebugLog(g_szLogPrefix, "Image Loading failed!");
        return Load::Failed;
    }
    // The picture show's last picture leaves the screen with it.
    m_show->stop();
    return Load::Shown;
}

// Clears both views but, unlike stopPlay, leaves the zone's own window in place, because the list
// goes on.
void CXShowMngr::hidePictures()
{
    if (m_bPngShown) {
        m_pPngViewer->window().parkAt(m_rcImage.left, m_rcImage.top);
        m_pPngViewer->Clear();
        m_bPngShown = false;
    }
    if (m_show) {
        m_show->window().parkAt(m_rcImage.left, m_rcImage.top);
        m_show->stop();
    }
}

void CXShowMngr::prefetchAfter(size_t index)
{
    // The next picture, or the first again when the list starts over (a repeating list, or the
    // trigger zone whose canvas repeats).
    size_t next = index + 1;
    if (next >= m_machine.count())
        next = 0;
    if (next != index)
        prefetch(next);
}

void CXShowMngr::prefetch(size_t index)
{
    const stContent* content = mediaContent(index);
    if (!content || content->path.empty())
        return;
    // The fit must be computed as in playContent; another size would prepare a picture that is not
    // the one taken later. An empty rectangle is left out, as LoadImageFixedSize refuses it.
    const PictureFit fit = fitPicture(m_rcZone, content->aspect, content->width, content->height);
    if (!fit.rect.empty())
        m_loader->prefetch(content->path, fit.rect.width, fit.rect.height);
}

// Sets the flag from the result of a list step made by a timer, over the value playContent gave
// it.
void CXShowMngr::afterTimedPlayNext(bool shown)
{
    if (shown) {
        bisImagePlaying = true;
        return;
    }
    writeDebugLog(g_szLogPrefix, "Fail to PlayNext() of OnTimer in CXShow");
    writeDebugLog(g_szLogPrefix, "set bisImagePlaying FALSE of PlayNext in OnTimer");
    bisImagePlaying = false;
}

void CXShowMngr::OnTimer(uint32_t id)
{
    if (id == m_tmBusyRetry && m_bBusyRetryArmed) {
        ++m_tmBusyCount;
        // The retry goes through the machine, which calls playContent again; m_lastStart then says
        // whether the show was still busy.
        m_machine.playNext();
        if (m_lastStart != ContentListMachine::Start::NotNow) {
            if (m_timers)
                m_timers->kill(m_tmBusyRetry);
            m_bBusyRetryArmed = false;
            m_tmBusyCount = 0;
            // The count passes the limit at the 101st attempt, after about 30 seconds at 300 ms
            // each. The flag then turns false, but the timer is not killed, so the attempts go on.
            bisImagePlaying = true;
        } else if (m_tmBusyCount > kBusyRetryLimit) {
            bisImagePlaying = false;
            writeDebugLog(g_szLogPrefix, "m_tmBusyCount=%d over the limit", m_tmBusyCount);
            writeDebugLog(g_szLogPrefix, "bisImagePlaying = FALSE");
        }
        return;
    }
    if (id == m_tmCloseWait && m_bCloseWaitArmed) {
        // The timer stays armed while the show is busy, so the question is asked again every 500
        // ms.
        if (GetIsBusy()) {
            writeDebugLog(g_szLogPrefix, " : Waiting for a photo viewer!");
            return;
        }
        if (m_timers)
            m_timers->kill(m_tmCloseWait);
        m_bCloseWaitArmed = false;
        Destroy();
        return;
    }
    // Every other id belongs to the list: its duration and start delay.
    m_machine.onTimer(id);
}

void CXShowMngr::stopPlay()
{
    writeDebugLog(g_szLogPrefix, "CXShowMngr::StopPlay()");
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    // With a PNG on screen the picture show needs no stop: it was stopped when the PNG was loaded
    // and parked by playContent.
    if (m_bPngShown) {
        m_pPngViewer->window().parkAt(m_rcImage.left, m_rcImage.top);
        m_pPngViewer->Clear();
        return;
    }
    if (m_show) {
        m_show->window().parkAt(m_rcImage.left, m_rcImage.top);
        m_show->stop();
    }
}

bool CXShowMngr::Stop()
{
    writeDebugLog(g_szLogPrefix, "CXShowMngr::Stop()");
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    if (!m_bPngShown && m_show) {
        m_show->stop();
        writeDebugLog(g_szLogPrefix, " SUCCEEDED(m_spXShow->Stop()) == TRUE");
    }
    // A stopped zone is parked whole: neither view stays on screen until the canvas closes.
    if (m_show)
        m_show->window().parkAt(m_rcImage.left, m_rcImage.top);
    // The pointer is tested as well because Close can leave m_bPngShown set while Destroy frees
    // the viewer.
    if (m_bPngShown && m_pPngViewer) {
        m_pPngViewer->window().parkAt(m_rcImage.left, m_rcImage.top);
        m_pPngViewer->Clear();
        m_bPngShown = false;
    }
    m_machine.stop();
    // The machine does not own this timer; left armed, its next tick would call playNext on a
    // stopped list.
    if (m_bBusyRetryArmed && m_timers)
        m_timers->kill(m_tmBusyRetry);
    m_bBusyRetryArmed = false;
    return true;
}

// Takes the zone off the screen and ends it, at once or later. True does not mean that the windows
// are gone: m_bClosed turns true in Destroy, which a busy picture show puts off until a later tick
// of the close wait.
bool CXShowMngr::Close()
{
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    if (m_bPngShown && m_pPngViewer) {
        m_pPngViewer->window().parkAt(m_rcImage.left, m_rcImage.top);
        m_pPngViewer->Clear();
    }
    if (m_show)
        m_show->window().parkAt(m_rcImage.left, m_rcImage.top);
    // From here on the zone reads no content: the canvas may be freed once the zone is closed.
    m_machine.detach();
    if (m_bBusyRetryArmed && m_timers)
        m_timers->kill(m_tmBusyRetry);
    m_bBusyRetryArmed = false;
    m_loader->clear();
    // The show must not be destroyed while it is busy, so the zone, already parked and detached,
    // waits for it.
    if (GetIsBusy()) {
        if (m_timers)
            m_timers->set(m_tmCloseWait, kCloseWaitMs);
        m_bCloseWaitArmed = true;
        writeDebugLog(g_szLogPrefix, " : Waiting for a photo viewer!");
    } else {
        Destroy();
    }
    bisImagePlaying = true;
    return true;
}

// Reached from Close or from the close wait; the test makes a second call do nothing. The views go
// before the zone's window, and m_bClosed is set last, when nothing is left to destroy.
void CXShowMngr::Destroy()
{
    if (m_bClosed)
        return;
    if (m_pPngViewer) {
        m_pPngViewer->destroy();
        m_pPngViewer.reset();
    }
    if (m_show) {
        m_show->destroy();
        m_show.reset();
    }
    m_bControlReady = false;
    DestroyWindow();
    m_bClosed = true;
}
