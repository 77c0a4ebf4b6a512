#pragma once
// The pages of one PDF document in a window over a zone: each page fitted to the window with its
// aspect kept, centred on the zone's colour. The document is opened and its pages drawn on a
// worker, so that neither a large file nor a heavy page holds up the main loop, and the page that
// follows the one on screen is drawn ahead, so that turning to it only puts it on screen.
//
// Pages are numbered from 1. A failed open leaves the view empty (the colour only); an open, a
// page turn or a close replaces whatever an earlier request would still have shown.

#include "ZoneRect.h"
#include "ZoneWindow.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ZoneHost;

class PdfPageView {
public:
    // How an open went: the document's page count and the page now on screen (0 and 0: failed).
    using Opened = std::function<void(bool ok, int pageCount, int page)>;

    // The first page for a start page: page 1 for 0 and for a start beyond the last page.
    static int firstPage(int pageCount, int startPage);
    // The page after `page`, page 1 after the last.
    static int pageAfter(int page, int pageCount);

    explicit PdfPageView(ZoneHost& host);
    ~PdfPageView();
    PdfPageView(const PdfPageView&) = delete;
    PdfPageView& operator=(const PdfPageView&) = delete;

    bool create(const ZoneRect& rect);
    void destroy();
    bool ready() const { return m_wnd.exists(); }

    // The colour around the page (0xRRGGBB).
    void setBackColor(uint32_t rgb);
    // Opens the document at its first page (firstPage); `opened` runs on the main loop once that
    // page is ready to be drawn, or the open failed.
    void open(const std::string& path, int startPage, Opened opened = {});
    // Turns to the page after the one shown (page 1 after the last).
    void nextPage();
    void showPage(int page);
    void close();

    bool isOpen() const { return m_open; }
    bool opening() const { return m_opening; }
    int pageCount() const { return m_pageCount; }
    // The page asked for last (0 without a document).
    int page() const { return m_page; }
    // The page on screen (0: none).
    int pageDrawn() const { return m_drawnPage; }

    ZoneWindow& window() { return m_wnd; }
    const ZoneWindow& window() const { return m_wnd; }
    // Frames drawn so far, and the monotonic time (µs) of the last one (benchmarks).
    uint64_t framesDrawn() const { return m_frames; }
    int64_t lastFrameTime() const { return m_lastFrameTime; }

    struct Engine;  // the worker's side
    struct Result;
    // What the worker hands back, on the main loop (the view's own delivery).
    void onResultFromWorker(Result& result);

private:
    void paint(cairo_t* cr, int width, int height);
    void request(int kind, int page, const std::string& path);
    void renderAhead();

    struct SurfaceFree {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

    ZoneWindow m_wnd;
    ZoneRect m_rect;  // where pages are drawn (the window's size while it is parked is 0)
    std::shared_ptr<Engine> m_engine;
    struct _GThreadPool* m_pool = nullptr;
    uint32_t m_backColor = 0;
    unsigned m_generation = 0;  // of the document: results of an older one are dropped
    Opened m_opened;
    bool m_open = false;
    bool m_opening = false;
    int m_pageCount = 0;
    int m_page = 0;
    Surface m_shown;
    int m_shownPage = 0;
    Surface m_ahead;
    int m_aheadPage = 0;
    int m_drawnPage = 0;
    uint64_t m_frames = 0;
    int64_t m_lastFrameTime = 0;
};
