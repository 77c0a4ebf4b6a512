#pragma once
// The pages of one PDF document in a window over a zone: each page fitted to the window with its
// aspect kept, centred on the zone's colour. The document is opened and its pages drawn by a
// program of ours (PdfPageProcess), so that neither a large file nor a heavy page holds up the
// main loop, and the page that follows the one on screen is drawn ahead, so that turning to it
// only puts it on screen.
//
// A page that is not drawn within the time limit is given up (the program is killed, and started
// again for the next page) and logged; it counts as a page that cannot be drawn. Work nobody waits
// for any more (a page of a document closed or replaced, everything once the view goes) is
// stopped, not left to run.
//
// Pages are numbered from 1. A failed open leaves the view empty (the colour only); an open, a
// page turn or a close replaces whatever an earlier request would still have shown.

#include "PdfPageNumbers.h"
#include "PdfPageProcess.h"
#include "ZoneRect.h"
#include "ZoneWindow.h"

#include <cairo.h>
#include <glib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

class ZoneHost;

class PdfPageView {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{30000};

    // How an open went: the document's page count and the page now on screen (0 and 0: failed).
    using Opened = std::function<void(bool ok, int pageCount, int page)>;

    // The time a page may take to be drawn (the first page of an open with the document's
    // loading); tests set a short one.
    static std::chrono::milliseconds timeLimit();
    static void setTimeLimit(std::chrono::milliseconds limit);

    explicit PdfPageView(ZoneHost& host);
    ~PdfPageView();
    PdfPageView(const PdfPageView&) = delete;
    PdfPageView& operator=(const PdfPageView&) = delete;

    enum class Created { Ok, NoWindow, NoDrawer };
    // The window at `rect` and the program that draws the pages, started at once so that the
    // first open does not wait for it.
    Created create(const ZoneRect& rect);
    void destroy();
    bool ready() const { return m_wnd.exists(); }

    // The colour around the page (0xRRGGBB).
    void setBackColor(uint32_t rgb);
    // Opens the document at its first page (PdfPageNumbers::firstPage); `opened` runs on the main
    // loop once that page is ready to be drawn, or the open failed.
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

private:
    using Surface = PdfPageProcess::Surface;
    struct Job {
        uint32_t kind;
        unsigned generation;
        int page;
    };

    void paint(cairo_t* cr, int width, int height);
    void request(uint32_t kind, int page);
    void pump();
    // Someone still waits for what the job makes.
    bool wanted(const Job& job) const;
    bool startDrawer();
    void stopDrawer();
    void failLater(const Job& job);
    static gboolean onFailed(gpointer self);
    void onAnswer(const PdfPageWire::PdfPageAnswer& answer, Surface page);
    void onDrawerGone(PdfPageProcess::Lost why, bool underWay);
    // Takes what became of a job; the open's callback, when there is one to run, is returned.
    Opened take(const Job& job, bool ok, int pageCount, int page, Surface surface);
    void renderAhead();
    void newDocument();

    ZoneWindow m_wnd;
    ZoneRect m_rect;  // where pages are drawn (the window's size while it is parked is 0)
    std::unique_ptr<PdfPageProcess> m_drawer;
    std::deque<Job> m_queue;  // waiting for the drawer
    Job m_underWay{};         // valid while the drawer is busy
    std::deque<Job> m_failed; // failed before they reached the drawer, told from the loop
    GSource* m_failedSource = nullptr;
    std::string m_path;
    uint32_t m_backColor = 0;
    unsigned m_generation = 0;  // of the document: results of an older one are dropped
    std::set<int> m_undrawable;  // pages of this document that could not be drawn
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
