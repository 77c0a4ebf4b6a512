/*
 * Plays PDF documents by loading them into a page view that sits in its own window beside the
 * zone's. The list machine calls playContent for an entry; the load's callback then arms the
 * page-turn timer and moves both windows from their parking place onto the region. StopPlay
 * reverses this: it kills the timer, parks the windows and closes the document, but keeps the view
 * for the next entry. m_bControlReady, set once OnCreate has succeeded, is the condition for Init
 * and Play.
 */
#include "CPDFMngr.h"

#include "CPlaceholderZone.h"
#include "PdfPageView.h"
#include "PlayerLog.h"
#include "ZoneMessages.h"

namespace {

CListZone::Traits pdfTraits()
{
    CListZone::Traits traits = CPlaceholderZone::traitsFor(ZONE_PDF);  // duration, start delay, page turn
    traits.rules.contentFirst = true;
    traits.rules.zeroDurationHolds = true;
    return traits;
}

}  // namespace

CPDFMngr::CPDFMngr(ZoneHost& host, int) : CListZone(host, pdfTraits()) {}

CPDFMngr::~CPDFMngr()
{
    // The list machine is cut off before the view goes, since playContent and stopPlay work on
    // that view.
    m_machine.detach();
    if (m_timers)
        m_timers->killAll();
    m_view.reset();
}

bool CPDFMngr::OnCreate()
{
    m_bResetPosted = false;
    m_view = std::make_unique<PdfPageView>(m_host);
    switch (m_view->create(m_rcZone)) {
    case PdfPageView::Created::Ok:
        break;
    case PdfPageView::Created::NoWindow:
        writeDebugLog(g_szLogPrefix, " : Fail to create a host window for ActiveX of GdViewer!");
        m_view.reset();
        return false;
    case PdfPageView::Created::NoDrawer:
        writeDebugLog(g_szLogPrefix, " : Fail to create ActiveX of GdViewer");
        m_view.reset();
        return false;
    }
    m_bControlReady = true;
    m_view->window().parkAt(m_rcZone.left, m_rcZone.top);
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    return true;
}

bool CPDFMngr::Init(stRegion* region)
{
    if (!m_bControlReady)
        return false;
    if (!CListZone::Init(region))
        return false;
    // Keeps the low 24 bits, so 0xFF102030 becomes 0x102030.
    m_clrControlBack = region->BkColor & 0xFFFFFF;
    m_view->setBackColor(m_clrControlBack);
    // Killed before setId: afterwards the timer's old id is no longer known here.
    m_tmPageTurn.kill(m_timers.get());
    m_tmPageTurn.setId(extraTimerId(0));
    return true;
}

bool CPDFMngr::Play()
{
    if (!m_bControlReady)
        return false;
    if (!CListZone::Play())
        return false;
    if (!m_view->window().visible())
        m_view->window().show();
    return true;
}

ContentListMachine::Start CPDFMngr::playContent(size_t index)
{
    using Start = ContentListMachine::Start;
    const stContent* content = mediaContent(index);
    if (!content) {
        StopPlay();
        return Start::Shown;
    }
    // A new content: the pages of the one before are not turned any more.
    m_tmPageTurn.kill(m_timers.get());
    if (content->path.empty()) {
        // Nothing to show: the document before does not stay on screen for this content's time.
        m_view->close();
        return Start::Failed;
    }
    // A slideTime of 8 gives 8000 ms; 0 means the pages are not turned.
    const uint32_t pageTurnMs = content->slideShow && content->slideTime ? content->slideTime * 1000u : 0;
    // The callback alone learns whether the load worked. Shown is returned either way, so a
    // document that fails to load still takes up its time in the list.
    m_view->open(content->path, content->startPage, [this, pageTurnMs](bool ok, int, int) {
        if (!ok) {
            writeDebugLog(g_szLogPrefix, " : CPDFMngr Fail to PDF Load .");
            return;
        }
        if (pageTurnMs)
            m_tmPageTurn.arm(m_timers.get(), pageTurnMs);
        // The windows may still be parked from StopPlay, so a loaded document brings them back.
        m_view->window().move(m_rcZone);
        m_wnd.move(m_rcZone);
    });
    return Start::Shown;
}

void CPDFMngr::NextPage()
{
    if (m_view)
        m_view->nextPage();
}

bool CPDFMngr::StopPlay()
{
    m_tmPageTurn.kill(m_timers.get());
    if (!m_view)
        return false;
    m_view->window().parkAt(m_rcZone.left, m_rcZone.top);
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
    m_view->close();
    return true;
}

bool CPDFMngr::Stop()
{
    // The timers go whatever the document does.
    m_machine.stop();
    m_tmPageTurn.kill(m_timers.get());
    if (!m_bControlReady)
        return false;
    StopPlay();
    return true;
}

bool CPDFMngr::Close()
{
    m_machine.detach();
    m_tmPageTurn.kill(m_timers.get());
    if (m_view) {
        m_view->destroy();
        m_view.reset();
    }
    m_bControlReady = false;
    DestroyWindow();
    m_bClosed = true;
    return true;
}

void CPDFMngr::OnTimer(uint32_t id)
{
    // The page-turn id is handled here; other ids belong to the base class's time line.
    if (m_tmPageTurn.fired(id)) {
        NextPage();
        return;
    }
    CListZone::OnTimer(id);
}
