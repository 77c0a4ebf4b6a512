/*
 * Plays Office documents by having them converted to PDF and paging through the result in a
 * PdfPageView. The list machine calls playContent, which takes a cached PDF or asks the converter
 * for one; openPdf then loads it, and displayStart records the page, restarts the duration and
 * arms the page turns. Conversion and opening report back through callbacks, so each new document
 * raises m_nRequest and an answer with an older number is dropped. Without the matching
 * application the zone exists but plays nothing.
 */
#include "COfficeMngr.h"

#include "CPlaceholderZone.h"
#include "OfficeConverter.h"
#include "PdfPageView.h"
#include "PlayerLog.h"

namespace {

CListZone::Traits officeTraits(int regionType)
{
    // Duration, start delay, and four ids of the zone's own of which the last turns the pages.
    CListZone::Traits traits = CPlaceholderZone::traitsFor(regionType);
    traits.rules.contentFirst = true;
    traits.rules.zeroDurationHolds = true;
    return traits;
}

// A dot counts only after the last slash: "/a.b/file" has its dot at 2 and its last slash at 4, so
// the result is empty, while "/a/deck.pptx" gives "pptx". Case is kept, so showable does not match
// "PPTX".
std::string extensionOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

}  // namespace

COfficeMngr::COfficeMngr(ZoneHost& host, int regionType)
    : CListZone(host, officeTraits(regionType)), m_alive(std::make_shared<char>()), m_nOfficeType(regionType)
{
    OfficeCheck(m_officeInfo);
}

COfficeMngr::~COfficeMngr()
{
    // Goes first: a conversion that answers later finds its weak pointer expired and returns
    // before it touches the zone's members.
    m_alive.reset();
    m_machine.detach();
    if (m_timers)
        m_timers->killAll();
    m_view.reset();
}

bool COfficeMngr::OnCreate()
{
    m_bResetPosted = false;
    m_bActiveXMode = false;
    switch (m_nOfficeType) {
    case ZONE_PPT:
        m_bActiveXMode = m_officeInfo.bPowerPoint;
        break;
    case ZONE_DOC:
        m_bActiveXMode = m_officeInfo.bWord;
        break;
    case ZONE_XLS:
        m_bActiveXMode = m_officeInfo.bExcel;
        break;
    default:
        break;
    }
    if (!m_bActiveXMode)
        return true;  // the zone exists and plays nothing
    m_view = std::make_unique<PdfPageView>(m_host);
    const PdfPageView::Created created = m_view->create(m_rcZone);
    if (created != PdfPageView::Created::Ok) {
        writeDebugLog(g_szLogPrefix, created == PdfPageView::Created::NoWindow
                                         ? "Fail to create a host window for ActiveX of OfficeViewer!"
                                         : "Fail to create ActiveX of OfficeViewer");
        m_view.reset();
        // Cleared together with the view, so that Play, playContent and Stop turn back early and
        // do not use a view that is gone.
        m_bActiveXMode = false;
        return false;
    }
    m_view->window().parkAt(m_rcZone.left, m_rcZone.top);
    writeDebugLog(g_szLogPrefix, "create ActiveX of OfficeViewer");
    return true;
}

bool COfficeMngr::Init(stRegion* region)
{
    if (!CListZone::Init(region))
        return false;
    m_clrControlBack = region->BkColor & 0xFFFFFF;
    if (m_view)
        m_view->setBackColor(m_clrControlBack);
    m_strCurrentPath.clear();
    m_tmPageTurn.kill(m_timers.get());
    m_tmPageTurn.setId(extraTimerId(3));
    return true;
}

bool COfficeMngr::Play()
{
    if (!m_bActiveXMode)
        return false;
    if (!CListZone::Play())
        return false;
    if (!m_view->window().visible())
        m_view->window().show();
    return true;
}

bool COfficeMngr::showable(const stContent& content) const
{
    // An Office 2007 file needs an application that reads that format (the extension as written).
    const std::string extension = extensionOf(content.path);
    uint8_t reads = 1;
    if (extension == "pptx")
        reads = m_officeInfo.bPowerPoint12;
    else if (extension == "xlsx")
        reads = m_officeInfo.bExcel12;
    else if (extension == "docx")
        reads = m_officeInfo.bWord12;
    else
        return !content.path.empty();
    writeDebugLog(g_szLogPrefix, "%s\t= %s", extension.c_str(), extension.c_str());
    return reads != 0;
}

ContentListMachine::Start COfficeMngr::playContent(size_t index)
{
    using Start = ContentListMachine::Start;
    const stContent* content = mediaContent(index);
    if (!content || !m_bActiveXMode)
        return Start::Failed;
    if (!showable(*content)) {
        // Nothing of this content can be shown: its time passes without the document before.
        ++m_nRequest;
        m_tmPageTurn.kill(m_timers.get());
        m_view->close();
        m_strCurrentPath.clear();
        m_nPage = m_nPageCount = 0;
        return Start::Failed;
    }
    // Seconds to milliseconds: a slideTime of 5 gives 5000. Zero means the pages are not turned,
    // either because slideShow is off or because no time is set.
    const uint32_t pageTurnMs = content->slideShow && content->slideTime ? content->slideTime * 1000u : 0;
    // The path is stored when a document is asked for, not when it appears, so this also holds
    // while the first request is still under way. NextPage then returns false and no timer is
    // armed here; displayStart arms it later. With the document open and page turning on, it moves
    // on a page instead of starting over.
    if (content->path == m_strCurrentPath) {
        // The document on screen already: not opened again.
        if (pageTurnMs && NextPage())
            m_tmPageTurn.arm(m_timers.get(), pageTurnMs);
        showHost();
        return Start::Shown;
    }
    m_tmPageTurn.kill(m_timers.get());
    m_strCurrentPath = content->path;
    m_nPage = m_nPageCount = 0;
    const Showing showing{++m_nRequest, content->startPage, pageTurnMs};
    OfficeConverter& converter = OfficeConverter::shared();
    const std::string pdf = converter.cached(content->path);
    if (!pdf.empty()) {
        openPdf(pdf, showing);
    } else {
        std::weak_ptr<char> alive = m_alive;
        // The alive test must come first, because m_nRequest is itself a member of the zone.
        converter.request(content->path, [this, alive, showing](const std::string& converted) {
            if (alive.expired() || showing.request != m_nRequest)
                return;
            if (converted.empty())
                failed();
            else
                openPdf(converted, showing);
        });
    }
    showHost();
    return Start::Shown;
}

void COfficeMngr::openPdf(const std::string& pdf, const Showing& showing)
{
    m_view->open(pdf, showing.startPage, [this, showing](bool ok, int pageCount, int page) {
        if (showing.request != m_nRequest)
            return;
        if (ok)
            displayStart(showing, pageCount, page);
        else
            failed();
    });
}

void COfficeMngr::failed()
{
    writeDebugLog(g_szLogPrefix, "Fail to open an office file!");
    // Asked for again when it comes once more (the converter remembers what it could not convert).
    m_strCurrentPath.clear();
    m_view->close();
}

// Runs once the document is open. If a content of 20 s took 8 s to convert, restarting the
// duration here gives it the full 20 s on screen and not the 12 s left.
void COfficeMngr::displayStart(const Showing& showing, int pageCount, int page)
{
    m_nPageCount = pageCount;
    m_nPage = page;
    showHost();
    // The duration counts from the moment the document is on screen.
    m_machine.restartDuration();
    if (showing.pageTurnMs)
        m_tmPageTurn.arm(m_timers.get(), showing.pageTurnMs);
}

bool COfficeMngr::NextPage()
{
    if (!m_bActiveXMode || !m_view || !m_view->isOpen() || m_nPageCount < 1)
        return false;
    m_nPage = PdfPageNumbers::pageAfter(m_nPage, m_nPageCount);
    m_view->showPage(m_nPage);
    showHost();
    return true;
}

void COfficeMngr::showHost()
{
    if (m_view)
        m_view->window().move(m_rcZone);
}

void COfficeMngr::parkHost()
{
    if (m_view)
        m_view->window().parkAt(m_rcZone.left, m_rcZone.top);
}

void COfficeMngr::stopPlay()
{
    // A gap, or the end of a list that does not repeat: the document stays open out of sight.
    m_tmPageTurn.kill(m_timers.get());
    // m_strCurrentPath is kept, so if the same document follows the gap, playContent moves the
    // window back without converting or opening it again.
    parkHost();
}

bool COfficeMngr::Stop()
{
    if (!m_bActiveXMode)
        return false;
    m_machine.stop();
    m_tmPageTurn.kill(m_timers.get());
    // A document still on its way is not shown any more; it is asked for again at the next Play.
    if (m_view && !m_view->isOpen() && !m_strCurrentPath.empty()) {
        // A stored path with no open view means the conversion or the opening has not finished.
        // The new number makes its answer stale, and the empty path keeps playContent from taking
        // the document as already shown.
        ++m_nRequest;
        m_strCurrentPath.clear();
    }
    return true;
}

bool COfficeMngr::Close()
{
    m_machine.detach();
    m_tmPageTurn.kill(m_timers.get());
    // m_alive still lives after Close, so this number is what turns late conversion answers away;
    // without it, openPdf or failed would use the view reset just below.
    ++m_nRequest;
    if (m_view) {
        m_view->destroy();
        m_view.reset();
    }
    m_strCurrentPath.clear();
    DestroyWindow();
    m_bClosed = true;
    return true;
}

void COfficeMngr::OnTimer(uint32_t id)
{
    if (m_tmPageTurn.fired(id)) {
        NextPage();
        return;
    }
    CListZone::OnTimer(id);
}
