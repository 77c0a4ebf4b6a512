#include "PdfPageView.h"

#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

enum Kind { kOpen, kRender, kClose };

}  // namespace

// The worker's side. The document is touched only by the view's jobs, which run one at a time.
struct PdfPageView::Engine {
    explicit Engine(GMainContext* main) : context(g_main_context_ref(main)) {}
    ~Engine()
    {
        if (document)
            g_object_unref(document);
        g_main_context_unref(context);
    }

    GMainContext* context;
    std::atomic<unsigned> latest{0};  // the newest document generation asked for
    std::atomic<bool> gone{false};    // the view is gone: jobs still queued only let go
    PdfPageView* owner = nullptr;     // main thread only; null once the view is gone

    PopplerDocument* document = nullptr;  // worker only
    unsigned documentGeneration = 0;
};

struct PdfPageView::Result {
    std::shared_ptr<Engine> engine;
    int kind = kOpen;
    unsigned generation = 0;
    bool ok = false;
    int pageCount = 0;
    int page = 0;
    Surface surface;
};

namespace {

struct Job {
    std::shared_ptr<PdfPageView::Engine> engine;
    int kind = kOpen;
    unsigned generation = 0;
    std::string path;
    int page = 0;
    int width = 0;
    int height = 0;
};

// The page (1-based) fitted into width x height with its aspect kept, on white paper.
cairo_surface_t* renderPage(PopplerDocument* document, int page, int width, int height)
{
    PopplerPage* source = poppler_document_get_page(document, page - 1);
    if (!source)
        return nullptr;
    double pageWidth = 0, pageHeight = 0;
    poppler_page_get_size(source, &pageWidth, &pageHeight);
    if (pageWidth <= 0 || pageHeight <= 0 || width <= 0 || height <= 0) {
        g_object_unref(source);
        return nullptr;
    }
    const double scale = std::min(width / pageWidth, height / pageHeight);
    const int w = std::clamp(static_cast<int>(std::lround(pageWidth * scale)), 1, width);
    const int h = std::clamp(static_cast<int>(std::lround(pageHeight * scale)), 1, height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, w / pageWidth, h / pageHeight);
    poppler_page_render(source, cr);
    cairo_destroy(cr);
    g_object_unref(source);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    return surface;
}

PopplerDocument* loadDocument(const std::string& path)
{
    g_autofree char* absolute = g_canonicalize_filename(path.c_str(), nullptr);
    g_autofree char* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    if (!uri)
        return nullptr;
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    if (error)
        g_error_free(error);
    return document;
}

void deliver(PdfPageView::Result* result)
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
            auto* r = static_cast<PdfPageView::Result*>(data);
            if (PdfPageView* owner = r->engine->owner)
                owner->onResultFromWorker(*r);
            return G_SOURCE_REMOVE;
        },
        result, +[](gpointer data) { delete static_cast<PdfPageView::Result*>(data); });
    g_source_attach(source, result->engine->context);
    g_source_unref(source);
}

void runJob(gpointer data, gpointer)
{
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    PdfPageView::Engine& engine = *job->engine;
    if (job->kind == kClose) {
        if (engine.document)
            g_object_unref(engine.document);
        engine.document = nullptr;
        return;
    }
    // A document or a page that nobody waits for any more is not drawn.
    if (engine.gone || job->generation != engine.latest.load())
        return;
    auto* result = new PdfPageView::Result;
    result->engine = job->engine;
    result->kind = job->kind;
    result->generation = job->generation;
    if (job->kind == kOpen) {
        if (engine.document)
            g_object_unref(engine.document);
        engine.document = loadDocument(job->path);
        engine.documentGeneration = job->generation;
        const int count = engine.document ? poppler_document_get_n_pages(engine.document) : 0;
        if (count > 0) {
            const int page = PdfPageView::firstPage(count, job->page);
            result->surface.reset(renderPage(engine.document, page, job->width, job->height));
            // A window without room shows no page, yet the document is open.
            result->ok = result->surface != nullptr || job->width <= 0 || job->height <= 0;
            result->pageCount = count;
            result->page = page;
        }
    } else if (engine.document && engine.documentGeneration == job->generation) {
        result->page = job->page;
        result->surface.reset(renderPage(engine.document, job->page, job->width, job->height));
        result->ok = result->surface != nullptr;
    }
    deliver(result);
}

}  // namespace

int PdfPageView::firstPage(int pageCount, int startPage)
{
    if (startPage < 1 || pageCount < startPage)
        return 1;
    return startPage;
}

int PdfPageView::pageAfter(int page, int pageCount)
{
    return page >= pageCount ? 1 : page + 1;
}

PdfPageView::PdfPageView(ZoneHost& host) : m_wnd(host) {}

PdfPageView::~PdfPageView()
{
    destroy();
}

bool PdfPageView::create(const ZoneRect& rect)
{
    destroy();
    m_rect = rect;
    if (!m_wnd.create(rect, [this](cairo_t* cr, int w, int h) { paint(cr, w, h); }))
        return false;
    GMainContext* context = g_main_context_get_thread_default();
    m_engine = std::make_shared<Engine>(context ? context : g_main_context_default());
    m_engine->owner = this;
    GError* error = nullptr;
    m_pool = g_thread_pool_new(runJob, nullptr, 1, FALSE, &error);
    if (!m_pool) {
        if (error)
            g_error_free(error);
        m_engine.reset();
        m_wnd.destroy();
        return false;
    }
    return true;
}

void PdfPageView::destroy()
{
    if (m_engine) {
        m_engine->owner = nullptr;
        m_engine->gone = true;
    }
    if (m_pool) {
        // Nothing waits: a page being drawn finishes on its own and is dropped, the jobs still
        // queued let go of what they hold without drawing, and the pool goes after them.
        g_thread_pool_free(m_pool, FALSE, FALSE);
        m_pool = nullptr;
    }
    m_engine.reset();
    m_wnd.destroy();
    m_open = m_opening = false;
    m_opened = nullptr;
    m_pageCount = m_page = 0;
    m_shown.reset();
    m_ahead.reset();
    m_shownPage = m_aheadPage = m_drawnPage = 0;
}

void PdfPageView::setBackColor(uint32_t rgb)
{
    m_backColor = rgb & 0xFFFFFF;
    m_wnd.redraw();
}

void PdfPageView::request(int kind, int page, const std::string& path)
{
    if (!m_pool || !m_engine)
        return;
    auto* job = new Job{m_engine, kind, m_generation, path, page, m_rect.width, m_rect.height};
    g_thread_pool_push(m_pool, job, nullptr);
}

void PdfPageView::open(const std::string& path, int startPage, Opened opened)
{
    ++m_generation;
    if (m_engine)
        m_engine->latest = m_generation;
    m_opened = std::move(opened);
    m_open = false;
    m_opening = true;
    m_pageCount = 0;
    m_page = 0;
    m_ahead.reset();
    m_aheadPage = 0;
    // The page on screen stays until the new document's first page replaces it.
    request(kOpen, startPage, path);
}

void PdfPageView::close()
{
    ++m_generation;
    if (m_engine)
        m_engine->latest = m_generation;
    request(kClose, 0, {});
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
        showPage(pageAfter(m_page, m_pageCount));
}

void PdfPageView::showPage(int page)
{
    if (!m_open || page < 1 || page > m_pageCount)
        return;
    m_page = page;
    if (m_ahead && m_aheadPage == page) {
        m_shown = std::move(m_ahead);
        m_shownPage = page;
        m_aheadPage = 0;
        m_wnd.redraw();
        renderAhead();
        return;
    }
    if (m_aheadPage != page)
        request(kRender, page, {});
}

void PdfPageView::renderAhead()
{
    const int next = pageAfter(m_page, m_pageCount);
    if (next == m_shownPage || next == m_aheadPage)
        return;
    m_ahead.reset();
    m_aheadPage = next;
    request(kRender, next, {});
}

void PdfPageView::onResultFromWorker(Result& result)
{
    if (result.generation != m_generation)
        return;
    if (result.kind == kOpen) {
        m_opening = false;
        Opened opened = std::move(m_opened);
        m_opened = nullptr;
        if (result.ok) {
            m_open = true;
            m_pageCount = result.pageCount;
            m_page = result.page;
            m_shown = std::move(result.surface);
            m_shownPage = result.page;
        } else {
            m_shown.reset();
            m_shownPage = 0;
        }
        m_wnd.redraw();
        if (result.ok)
            renderAhead();
        if (opened)
            opened(result.ok, m_pageCount, m_page);
        return;
    }
    if (!m_open || !result.ok)
        return;
    if (result.page == m_page && m_shownPage != m_page) {
        m_shown = std::move(result.surface);
        m_shownPage = result.page;
        if (m_aheadPage == result.page)
            m_aheadPage = 0;
        m_wnd.redraw();
        renderAhead();
    } else if (result.page == m_aheadPage) {
        m_ahead = std::move(result.surface);
    }
}

void PdfPageView::paint(cairo_t* cr, int width, int height)
{
    cairo_set_source_rgb(cr, ((m_backColor >> 16) & 0xFF) / 255.0, ((m_backColor >> 8) & 0xFF) / 255.0,
                         (m_backColor & 0xFF) / 255.0);
    cairo_paint(cr);
    if (m_shown) {
        const int w = cairo_image_surface_get_width(m_shown.get());
        const int h = cairo_image_surface_get_height(m_shown.get());
        cairo_set_source_surface(cr, m_shown.get(), (width - w) / 2, (height - h) / 2);
        cairo_paint(cr);
    }
    m_drawnPage = m_shown ? m_shownPage : 0;
    ++m_frames;
    m_lastFrameTime = g_get_monotonic_time();
}
