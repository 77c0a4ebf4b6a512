/*
 * Shows one page of a document at a time and has the following page drawn ahead, so that a turn
 * can be a mere swap of surfaces. open(), showPage() and renderAhead() queue jobs; pump() sends
 * them one at a time, drops those no longer wanted and starts the drawing program when there is
 * none. An answer, a lost program and a failed start all end in take(), which updates the pages
 * and returns the callback of an open, to be run last because it may destroy the view. A
 * generation number, raised by open() and close(), makes results for an earlier document fall
 * away.
 */
#include "PdfPageView.h"

#include "PlayerLog.h"

using namespace PdfPageWire;

namespace {

// Shared by all views and read as a request is sent, so a change does not touch the request under
// way.
std::chrono::milliseconds g_timeLimit = PdfPageView::kDefaultTimeLimit;

}  // namespace

std::chrono::milliseconds PdfPageView::timeLimit()
{
    return g_timeLimit;
}

void PdfPageView::setTimeLimit(std::chrono::milliseconds limit)
{
    g_timeLimit = limit;
}

PdfPageView::PdfPageView(ZoneHost& host) : m_wnd(host) {}

PdfPageView::~PdfPageView()
{
    destroy();
}

PdfPageView::Created PdfPageView::create(const ZoneRect& rect)
{
    // Makes a second create() start from an empty view.
    destroy();
    m_rect = rect;
    if (!m_wnd.create(rect, [this](cairo_t* cr, int w, int h) { paint(cr, w, h); }))
        return Created::NoWindow;
    if (!startDrawer()) {
        m_wnd.destroy();
        return Created::NoDrawer;
    }
    return Created::Ok;
}

// Drops a waiting open callback without calling it. The failed jobs and their source go together,
// because onFailed() takes the first job without testing for an empty list.
void PdfPageView::destroy()
{
    stopDrawer();
    m_queue.clear();
    m_failed.clear();
    if (m_failedSource) {
        g_source_destroy(m_failedSource);
        g_source_unref(m_failedSource);
        m_failedSource = nullptr;
    }
    m_wnd.destroy();
    m_path.clear();
    m_undrawable.clear();
    m_open = m_opening = false;
    m_opened = nullptr;
    m_pageCount = m_page = 0;
    m_shown.reset();
    m_ahead.reset();
    m_shownPage = m_aheadPage = m_drawnPage = 0;
}

bool PdfPageView::startDrawer()
{
    // The callbacks may hold `this` because the view owns the drawer, which therefore cannot
    // outlive it.
    m_drawer = std::make_unique<PdfPageProcess>(
        [this](const PdfPageAnswer& answer, Surface page) { onAnswer(answer, std::move(page)); },
        [this](PdfPageProcess::Lost why, bool underWay) { onDrawerGone(why, underWay); });
    std::string error;
    if (!m_drawer->start(error)) {
        writeDebugLog(g_szLogPrefix, " : PDF pages cannot be drawn: %s", error.c_str());
        m_drawer.reset();
        return false;
    }
    return true;
}

void PdfPageView::stopDrawer()
{
    // Killed, not waited for: a page it is drawing may take minutes.
    m_drawer.reset();
}

void PdfPageView::setBackColor(uint32_t rgb)
{
    m_backColor = rgb & 0xFFFFFF;
    m_wnd.redraw();
}

void PdfPageView::newDocument()
{
    // Disowns the job under way and those waiting in m_failed, which are not removed here: take()
    // ignores them by their old number.
    ++m_generation;
    m_undrawable.clear();
    m_queue.clear();
    // A page still being drawn for the document before is of use to nobody: its drawing is
    // stopped, and the next request starts the program again.
    if (m_drawer && m_drawer->busy())
        stopDrawer();
}

void PdfPageView::open(const std::string& path, int startPage, Opened opened)
{
    newDocument();
    m_path = path;
    // Replaces the callback of an open still waiting, which is then not called.
    m_opened = std::move(opened);
    // Until the answer sets it again, nextPage() and showPage() do nothing.
    m_open = false;
    m_opening = true;
    m_pageCount = 0;
    m_page = 0;
    m_ahead.reset();
    m_aheadPage = 0;
    // The page on screen stays until the new document's first page replaces it.
    request(kOpen, startPage);
}

void PdfPageView::close()
{
    newDocument();
    // newDocument() has stopped a busy program, so one still here is idle and is kept for the next
    // document.
    if (m_drawer) {
        Request letGo;
        letGo.head.kind = kClose;
        if (!m_drawer->send(letGo, timeLimit()))
            stopDrawer();
    }
    m_path.clear();
    m_opened = nullptr;
    m_open = m_opening = false;
    m_pageCount = m_page = 0;
    m_shown.reset();
    m_ahead.reset();
    m_shownPage = m_aheadPage = 0;
    m_wnd.redraw();
}

void PdfPageView::nextPage()
{
    if (m_open)
        showPage(PdfPageNumbers::pageAfter(m_page, m_pageCount));
}

void PdfPageView::showPage(int page)
{
    if (!m_open || page < 1 || page > m_pageCount)
        return;
    // m_page is the page wanted and m_shownPage the one on screen; they differ while a page is
    // being drawn or cannot be drawn.
    m_page = page;
    // With page 3 on screen and 4 ready, a turn swaps 4 in at once and asks for 5. m_aheadPage
    // must be 0 again by then, as no page is held ahead.
    if (m_ahead && m_aheadPage == page) {
        m_shown = std::move(m_ahead);
        m_shownPage = page;
        m_aheadPage = 0;
        m_wnd.redraw();
        renderAhead();
        return;
    }
    if (m_undrawable.count(page)) {
        // Nothing to show for it: the page before stays, and the one after is made ready.
        renderAhead();
        return;
    }
    // If the page is already being drawn ahead, no second request is needed: take() shows it on
    // arrival because m_page now names it.
    if (m_aheadPage != page)
        request(kRender, page);
}

void PdfPageView::renderAhead()
{
    // In a document of one page the next page is page 1 again, the one on screen, so nothing is
    // asked.
    const int next = PdfPageNumbers::pageAfter(m_page, m_pageCount);
    if (next == m_shownPage || next == m_aheadPage || m_undrawable.count(next))
        return;
    m_ahead.reset();
    // Set before request(), because pump() may run at once and wanted() drops a page that is not
    // named here.
    m_aheadPage = next;
    request(kRender, next);
}

void PdfPageView::request(uint32_t kind, int page)
{
    m_queue.push_back({kind, m_generation, page});
    pump();
}

void PdfPageView::pump()
{
    // A successful send makes the drawer busy and ends the loop; the next outcome calls pump()
    // again.
    while (!m_queue.empty() && !(m_drawer && m_drawer->busy())) {
        const Job job = m_queue.front();
        m_queue.pop_front();
        if (!wanted(job))
            continue;
        // The program is started for a wanted job only, so a lost one stays away until there is
        // something to draw.
        if (!m_drawer && !startDrawer()) {
            failLater(job);
            continue;
        }
        Request asked;
        asked.head.kind = job.kind;
        asked.head.document = job.generation;
        asked.head.page = job.page;
        asked.head.width = m_rect.width;
        asked.head.height = m_rect.height;
        // Sent with renders too, so that a program started anew after a loss is told which
        // document the page belongs to.
        asked.path = m_path;
        if (!m_drawer->send(asked, timeLimit())) {
            writeDebugLog(g_szLogPrefix, " : PDF pages: the drawing program took no request");
            stopDrawer();
            failLater(job);
            continue;
        }
        // Setting this after send() is in time, since answers are delivered from the loop and not
        // from inside send().
        m_underWay = job;
    }
}

// Judged when the job's turn comes, not when it was queued. If page 2 is being drawn ahead while
// the user turns to 3 and then 4, the job for 3 is dropped and 4 is sent.
bool PdfPageView::wanted(const Job& job) const
{
    if (job.generation != m_generation)
        return false;
    if (job.kind != kRender)
        return true;
    // Pages turned past while the drawing lagged behind are not drawn any more.
    const bool awaited = (job.page == m_page && m_shownPage != m_page) || (job.page == m_aheadPage && !m_ahead);
    return awaited && !m_undrawable.count(job.page);
}

void PdfPageView::failLater(const Job& job)
{
    // Told from the loop, as every other outcome, never from inside the call that asked.
    m_failed.push_back(job);
    if (m_failedSource)
        return;
    m_failedSource = g_idle_source_new();
    // Idle sources have a lower priority by default, and busier sources could hold the report
    // back.
    g_source_set_priority(m_failedSource, G_PRIORITY_DEFAULT);
    g_source_set_callback(m_failedSource, onFailed, this, nullptr);
    GMainContext* context = g_main_context_get_thread_default();
    g_source_attach(m_failedSource, context ? context : g_main_context_default());
}

gboolean PdfPageView::onFailed(gpointer data)
{
    auto* self = static_cast<PdfPageView*>(data);
    const Job job = self->m_failed.front();
    self->m_failed.pop_front();
    // Kept in a local for the return value, as the view may be gone by then. The source is let go
    // before take(), which can queue a new failure through renderAhead() and then needs a new
    // source.
    const bool more = !self->m_failed.empty();
    if (!more) {
        g_source_unref(self->m_failedSource);
        self->m_failedSource = nullptr;
    }
    // Last: the callback may let go of the view.
    if (const Opened opened = self->take(job, false, 0, 0, nullptr))
        opened(false, 0, 0);
    return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void PdfPageView::onAnswer(const PdfPageAnswer& answer, Surface page)
{
    // A copy, because take() and pump() can send the next job and overwrite m_underWay.
    const Job job = m_underWay;
    bool ok = answer.status == kDrawn;
    // An open must name a page within its page count, since later turns are reckoned from both;
    // otherwise it counts as failed.
    if (job.kind == kOpen && (answer.pageCount < 1 || answer.page < 1 || answer.page > answer.pageCount))
        ok = false;
    const Opened opened = take(job, ok, answer.pageCount, job.kind == kOpen ? answer.page : job.page, std::move(page));
    // Runs after take(), whose changes wanted() relies on, and before the callback, after which
    // the view may no longer exist.
    pump();
    if (opened)
        opened(ok, m_pageCount, m_page);
}

void PdfPageView::onDrawerGone(PdfPageProcess::Lost why, bool underWay)
{
    using Lost = PdfPageProcess::Lost;
    const Job job = m_underWay;
    // Destroys the drawer from inside its own callback, which lose() allows for. pump() below
    // starts another if a wanted job is queued.
    m_drawer.reset();
    const char* path = m_path.c_str();
    const long long seconds = static_cast<long long>(timeLimit().count() / 1000);
    if (!underWay) {
        writeDebugLog(g_szLogPrefix, why == Lost::Garbled ? " : The PDF page drawing program answered what was not asked"
                                                          : " : The PDF page drawing program ended");
    } else if (job.generation == m_generation) {  // else nobody waits for that page any more
        if (why == Lost::TimeLimit && job.kind == kOpen)
            writeDebugLog(g_szLogPrefix, " : PDF %s was not loaded and drawn within %lld s and is not shown", path,
                          seconds);
        else if (why == Lost::TimeLimit)
            writeDebugLog(g_szLogPrefix, " : PDF page %d of %s was not drawn within %lld s and is not shown",
                          job.page, path, seconds);
        else if (why == Lost::Garbled)
            writeDebugLog(g_szLogPrefix, " : The PDF page drawing program gave no proper answer for page %d of %s",
                          job.page, path);
        else
            writeDebugLog(g_szLogPrefix, " : The PDF page drawing program ended while drawing page %d of %s",
                          job.page, path);
    }
    // A page lost this way is marked undrawable by take(), so the next program is not given the
    // same page again. With nothing under way, m_underWay is an old job and must not be settled
    // twice.
    const Opened opened = underWay ? take(job, false, 0, 0, nullptr) : nullptr;
    pump();
    if (opened)
        opened(false, 0, 0);
}

PdfPageView::Opened PdfPageView::take(const Job& job, bool ok, int pageCount, int page, Surface surface)
{
    if (job.generation != m_generation)
        return nullptr;
    if (job.kind == kOpen) {
        m_opening = false;
        // Moved out so that it runs once, and from the caller, when the view's state is complete.
        Opened opened = std::move(m_opened);
        m_opened = nullptr;
        if (ok) {
            m_open = true;
            m_pageCount = pageCount;
            m_page = page;
            m_shown = std::move(surface);
            m_shownPage = page;
        } else {
            // A failed open also clears the page of the document before, which had stayed on
            // screen until now.
            m_shown.reset();
            m_shownPage = 0;
        }
        m_wnd.redraw();
        if (ok)
            renderAhead();
        return opened;
    }
    if (!m_open)
        return nullptr;
    if (!ok) {
        // If 4 fails while it is drawn ahead of 3, the turn to 4 leaves 3 on screen and asks for
        // 5, which the turn after that shows.
        m_undrawable.insert(job.page);
        if (job.page == m_page)
            renderAhead();
        return nullptr;
    }
    // Also takes a page begun as the one ahead and turned to before it was ready; clearing
    // m_aheadPage then lets renderAhead() move on.
    if (job.page == m_page && m_shownPage != m_page) {
        m_shown = std::move(surface);
        m_shownPage = job.page;
        if (m_aheadPage == job.page)
            m_aheadPage = 0;
        m_wnd.redraw();
        renderAhead();
    } else if (job.page == m_aheadPage) {
        m_ahead = std::move(surface);
    }
    return nullptr;
}

void PdfPageView::paint(cairo_t* cr, int width, int height)
{
    cairo_set_source_rgb(cr, ((m_backColor >> 16) & 0xFF) / 255.0, ((m_backColor >> 8) & 0xFF) / 255.0,
                         (m_backColor & 0xFF) / 255.0);
    cairo_paint(cr);
    if (m_shown) {
        const int w = cairo_image_surface_get_width(m_shown.get());
        const int h = cairo_image_surface_get_height(m_shown.get());
        // The page is centred without scaling: 800 wide in a window of 1920, it starts at 560. A
        // larger page gets a negative offset and loses both edges.
        cairo_set_source_surface(cr, m_shown.get(), (width - w) / 2, (height - h) / 2);
        cairo_paint(cr);
    }
    // Records what was really painted, whereas m_shownPage changes before the redraw happens.
    m_drawnPage = m_shown ? m_shownPage : 0;
    ++m_frames;
    m_lastFrameTime = g_get_monotonic_time();
}
