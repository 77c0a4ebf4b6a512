// The document zones on a real display (run it under tests/run-with-xvfb, 1920 x 1080):
//  - PDF open: the time from opening a large PDF of busy full-HD pages in a full-HD zone to the
//    frame that shows its first page, in a view made beforehand (as a zone's view is made with its
//    canvas) and in a view made just then;
//  - PDF page turn: a full-HD zone turns the pages of a PDF of busy full-HD pages; the time from the
//    turn to the frame that shows the new page (the page drawn ahead), and the time when the page
//    asked for was not drawn ahead (a jump to another page);
//  - Office: the conversion of a ten-slide presentation by LibreOffice (with a new profile, and
//    again with the profile in place), and the time from an Office zone's Play to the frame that
//    shows the first slide when the document is converted already (the second showing).
//
//   document_zones_bench [turns=60]

#include "COfficeMngr.h"
#include "DocumentRecords.h"
#include "GtkZoneHost.h"
#include "OfficeCheck.h"
#include "OfficeConverter.h"
#include "PdfPageView.h"

#include "platform/ChildProcess.h"
#include "platform/MessageLoop.h"

#include <cairo-pdf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Iterates the main loop until the condition holds; false at the deadline.
bool runUntil(const std::function<bool()>& condition, double seconds)
{
    // The condition is tested before the deadline, so one that holds already returns true without
    // running the loop, and one that comes true in the last iteration still counts.
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (!condition()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        // Wakes at least every millisecond, so that a frame is seen as soon as it is drawn.
        g_timeout_add(1, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
        // Blocks until some source is ready. If another event comes first, the timer added above
        // stays in the context, fires in a later iteration and removes itself.
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// Waits by running the main loop instead of sleeping, so that views go on drawing meanwhile. The
// deadline lies one second after the wanted end (1.25 s for 250 ms), so normally the clock
// condition ends the wait.
void pause(int ms)
{
    const gint64 until = g_get_monotonic_time() + ms * 1000;
    runUntil([&] { return g_get_monotonic_time() >= until; }, ms / 1000.0 + 1);
}

// Pages as a designer makes them: a gradient, a grid of coloured boxes, curves and lines of text.
bool writeBusyPdf(const std::string& path, int pages)
{
    // The page has the same proportions as the 1920 x 1080 zone, so it can fill the zone without
    // borders.
    const double w = 1920, h = 1080;
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), w, h);
    cairo_t* cr = cairo_create(surface);
    for (int p = 0; p < pages; ++p) {
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, w, h);
        // The colours depend on the page number, so neighbouring pages differ: page index 7 gets a
        // red of 0.2 here and a green of 0.5 at the other end.
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0.1 * (p % 5), 0.3, 0.6);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0.9, 0.8 - 0.1 * (p % 4), 0.2);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        // The context holds its own reference to its source, so ours can be dropped at once.
        cairo_pattern_destroy(gradient);
        for (int i = 0; i < 400; ++i) {
            // Boxes depend on i alone and are the same on each page. They are partly transparent,
            // so overlapping ones have to be blended.
            cairo_set_source_rgba(cr, (i * 37 % 255) / 255.0, (i * 91 % 255) / 255.0, (i * 13 % 255) / 255.0, 0.7);
            // Box 20 lies at x 140 (1940 % 1800), y 60 (1060 % 1000) and is 60 by 50. The largest
            // box is 119 by 79, which keeps all of them inside the page.
            cairo_rectangle(cr, (i * 97) % 1800, (i * 53) % 1000, 40 + i % 80, 30 + i % 50);
            cairo_fill(cr);
        }
        cairo_set_line_width(cr, 3);
        // Sixty curves 18 units apart start from 0 down to 1062, so they cover the height of the
        // page.
        for (int i = 0; i < 60; ++i) {
            cairo_move_to(cr, 0, i * 18);
            cairo_curve_to(cr, 600, i * 18 + 200, 1300, i * 18 - 200, w, i * 18);
            cairo_stroke(cr);
        }
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 28);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // The baselines run from 60 to 60 + 29 * 34 = 1046, so the thirtieth line still fits on
        // the page.
        for (int line = 0; line < 30; ++line) {
            cairo_move_to(cr, 80, 60 + line * 34);
            cairo_show_text(cr, ("Page " + std::to_string(p + 1) +
                                 " - opening hours, offers of the week and the way to the lifts, line " +
                                 std::to_string(line + 1))
                                    .c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the file, so the status is asked only afterwards: a write error
    // at the very end would otherwise be missed. The surface must still exist for that question
    // and is destroyed last.
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Writes a presentation as a single flat OpenDocument XML file. Styles must stand before the
// slides in it, so one loop collects the two parts in separate strings that are joined at the end.
bool writeSlides(const std::string& path, int count)
{
    std::string styles, slides;
    for (int i = 0; i < count; ++i) {
        char colour[8];
        // Slide index 4 gets #1808af: 280 % 256 = 24, 520 % 256 = 8 and 255 - 80 = 175. The count
        // must stay at 13 or below, so that the blue part does not go negative; the buffer holds
        // exactly the seven characters and the terminator.
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", (i * 70) % 256, (i * 130) % 256, (255 - i * 20) % 256);
        const std::string n = std::to_string(i + 1);
        // The style name (bg1, bg2 and so on) is what ties a slide to its background: the page
        // below refers to it by the same number.
        styles += "<style:style style:name=\"bg" + n + "\" style:family=\"drawing-page\"><style:drawing-page-properties "
                  "draw:fill=\"solid\" draw:fill-color=\"" + colour + "\" presentation:background-visible=\"true\"/>"
                  "</style:style>";
        slides += "<draw:page draw:name=\"Slide" + n + "\" draw:style-name=\"bg" + n +
                  "\" draw:master-page-name=\"Plain\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"24cm\" "
                  "svg:height=\"3cm\"><draw:text-box><text:p>Slide " + n +
                  ": this week in the store</text:p></draw:text-box></draw:frame></draw:page>";
    }
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.presentation\"><office:automatic-styles>"
           "<style:page-layout style:name=\"PM1\"><style:page-layout-properties fo:page-width=\"28cm\" "
           "fo:page-height=\"15.75cm\" style:print-orientation=\"landscape\"/></style:page-layout>"
        << styles
        << "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Plain\" "
           "style:page-layout-name=\"PM1\"/></office:master-styles><office:body><office:presentation>"
        << slides << "</office:presentation></office:body></office:document>\n";
    return static_cast<bool>(out);
}

// Collects the times of one measurement in milliseconds. Asking for a quantile sorts the list in
// place, so the order of adding is lost.
struct Figures {
    std::vector<double> ms;
    void add(double value) { ms.push_back(value); }
    double quantile(double q)
    {
        // A measurement without rounds prints nan instead of reading an empty list; with turns=2
        // there are no jumps (2 / 3 = 0).
        if (ms.empty())
            return NAN;
        std::sort(ms.begin(), ms.end());
        // Takes the nearest measured value and does not interpolate. For 60 values the median is
        // index 30 (29.5 + 0.5), the 90th percentile index 53 and the maximum index 59.
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))];
    }
    void print(const char* what)
    {
        std::printf("%-58s median %7.1f ms   p90 %7.1f ms   max %7.1f ms   (%zu)\n", what, quantile(0.5),
                    quantile(0.9), quantile(1.0), ms.size());
    }
};

// The argument must come from g_get_monotonic_time, which counts microseconds.
double sinceMs(gint64 start) { return (g_get_monotonic_time() - start) / 1000.0; }

}  // namespace

// Ends at the first failure with a code for its kind: 2 for no display or no test PDF, 3 for a PDF
// page that did not appear in time, 4 for a failed conversion, 5 for an Office slide that did not
// appear.
int main(int argc, char** argv)
{
    // Each line of results appears as soon as it is complete, also when the output goes to a pipe
    // or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Read before GTK takes its own options out of the arguments, so the number has to be the
    // first one.
    const int turns = argc > 1 ? std::atoi(argv[1]) : 60;
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "document_zones_bench: no display (run it under tests/run-with-xvfb)\n");
        return 2;
    }
    char pattern[] = "/tmp/document-bench-XXXXXX";
    const std::string folder = g_mkdtemp(pattern);

    // A popup window is not placed or decorated by a window manager, so the zone lies exactly at
    // the corner of the display.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
    GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(window), layout);
    gtk_widget_show_all(window);
    auto& loop = platform::MessageLoop::current();
    GtkZoneHost host(GTK_LAYOUT(layout), 0, 0, loop.threadId());

    // --- PDF open --------------------------------------------------------------------------------
    const std::string large = folder + "/large.pdf";
    if (!writeBusyPdf(large, 200))
        return 2;
    {
        Figures ready, fresh;
        // Opens the large PDF once, records the time and closes it again. The caller passes the
        // start, so that it can include the making of the view. Returns false if the first page is
        // not there within 30 seconds.
        auto openOnce = [&](PdfPageView& view, Figures& into, gint64 start) {
            bool opened = false;
            view.open(large, 1, [&](bool ok, int, int) { opened = ok; });
            // Both are needed: the callback says that the document opened, the page number that
            // page 1 has been drawn.
            if (!runUntil([&] { return opened && view.pageDrawn() == 1; }, 30))
                return false;
            // Uses the time of the frame itself rather than the present time, so the delay until
            // the loop notices the frame is not counted.
            into.add((view.lastFrameTime() - start) / 1000.0);
            view.close();
            // Runs the loop for a moment after closing, so that one round does not run into the
            // next. The time is recorded already.
            pause(100);
            return true;
        };
        // One view serves all ten openings. It is created, shown and given its size, then left 200
        // ms, so that none of this falls into the first measurement.
        PdfPageView view(host);
        view.create({0, 0, 1920, 1080});
        view.window().show();
        view.window().move({0, 0, 1920, 1080});
        pause(200);
        for (int i = 0; i < 10; ++i)
            if (!openOnce(view, ready, g_get_monotonic_time()))
                return 3;
        // Takes the prepared view away before the second series, in which each round makes its
        // own.
        view.destroy();
        for (int i = 0; i < 10; ++i) {
            // Taken before the view is constructed, so creating, showing and sizing it all count
            // here.
            const gint64 start = g_get_monotonic_time();
            PdfPageView made(host);
            made.create({0, 0, 1920, 1080});
            made.window().show();
            made.window().move({0, 0, 1920, 1080});
            if (!openOnce(made, fresh, start))
                return 3;
        }
        std::printf("PDF, 200 full-HD pages (%.1f MB) in a full-HD zone:\n",
                    std::filesystem::file_size(large) / 1e6);
        ready.print("  open -> first page on screen, view made beforehand");
        fresh.print("  view made, open -> first page on screen");
    }

    // --- PDF page turns -------------------------------------------------------------------------
    const int pages = 12;
    const std::string pdf = folder + "/busy.pdf";
    if (!writeBusyPdf(pdf, pages))
        return 2;
    {
        PdfPageView view(host);
        view.create({0, 0, 1920, 1080});
        view.window().show();
        view.window().move({0, 0, 1920, 1080});
        bool opened = false;
        view.open(pdf, 1, [&](bool ok, int, int) { opened = ok; });
        if (!runUntil([&] { return opened && view.pageDrawn() == 1; }, 30))
            return 3;
        Figures ahead, jump;
        for (int i = 0; i < turns; ++i) {
            pause(250);  // a page shows a while: the next one is drawn meanwhile
            // Worked out before the turn, since turning changes the current page. It has to agree
            // with where nextPage goes, past the last page too, because 60 turns go round the 12
            // pages several times; otherwise the wait would run to its deadline.
            const int next = PdfPageNumbers::pageAfter(view.page(), pages);
            const gint64 start = g_get_monotonic_time();
            view.nextPage();
            if (!runUntil([&] { return view.pageDrawn() == next; }, 10))
                return 3;
            ahead.add((view.lastFrameTime() - start) / 1000.0);
        }
        // A third as many jumps as turns, 20 by default.
        for (int i = 0; i < turns / 3; ++i) {
            pause(250);
            // Pages count from 1, so the remainder is taken from 0 and 1 is added back. From page
            // 1 this gives 7, from page 7 it gives 1 and from page 9 it gives 3.
            const int target = (view.page() + pages / 2 - 1) % pages + 1;  // not the page drawn ahead
            const gint64 start = g_get_monotonic_time();
            view.showPage(target);
            if (!runUntil([&] { return view.pageDrawn() == target; }, 10))
                return 3;
            jump.add((view.lastFrameTime() - start) / 1000.0);
        }
        std::printf("PDF, full-HD pages in a full-HD zone:\n");
        ahead.print("  page turn to the next page, turn -> frame on screen");
        jump.print("  jump to a page not drawn ahead, turn -> frame on screen");
    }

    // --- Office ---------------------------------------------------------------------------------
    const OfficeInstall office = FindOfficeInstall(OfficeProgramSetting());
    // Without LibreOffice the PDF figures still stand, so the run counts as successful.
    if (office.program.empty()) {
        std::printf("Office: LibreOffice not installed, not measured\n");
        return 0;
    }
    // The customer's kind of file, written by LibreOffice itself (not measured).
    const std::string source = folder + "/deck.fodp";
    writeSlides(source, 10);
    {
        platform::ChildProcess child;
        platform::ChildProcess::Options options;
        options.output = options.errors = platform::ChildStream::Discard;
        options.ownProcessGroup = true;
        // This preparation has a profile of its own, so that the one used for the timed
        // conversions is still new at the first of them. LibreOffice takes the folder as a file
        // URI, not as a plain path.
        g_autofree char* profile = g_filename_to_uri((folder + "/make-profile").c_str(), nullptr, nullptr);
        auto code = platform::ChildProcess::run(child,
                                                {office.program, "--headless", "--norestore",
                                                 std::string("-env:UserInstallation=") + profile, "--convert-to",
                                                 "pptx", "--outdir", folder, source},
                                                options, std::chrono::minutes(5));
        // No exit code at all counts as a failure, just like one other than 0.
        if (!code || *code != 0)
            return 4;
    }
    // LibreOffice keeps the base name of the source and changes the extension, so deck.fodp comes
    // out under this name.
    const std::string deck = folder + "/deck.pptx";
    // Installed before any Office zone is made. The profile and cache folders lie in the new
    // temporary folder and are empty or absent at first, so the first conversion also pays for
    // making the profile.
    OfficeConverter::install(std::make_unique<OfficeConverter>(
        OfficeConverter::Settings{office.program, folder + "/profile", folder + "/cache", std::chrono::minutes(5)}));
    OfficeConverter& converter = OfficeConverter::shared();
    gint64 start = g_get_monotonic_time();
    // An empty result means that the conversion failed.
    if (converter.convert(deck).empty())
        return 4;
    const double firstMs = sinceMs(start);
    // The copy has the same slides under another path, so both timings are for equal input.
    std::filesystem::copy_file(deck, folder + "/deck2.pptx");
    start = g_get_monotonic_time();
    if (converter.convert(folder + "/deck2.pptx").empty())
        return 4;
    const double againMs = sinceMs(start);
    std::printf("Office, a presentation of 10 slides (pptx) to PDF by LibreOffice:\n");
    std::printf("  conversion with a new profile                              %7.0f ms\n", firstMs);
    std::printf("  conversion with the channel's profile in place             %7.0f ms\n", againMs);

    Figures shows;
    stRegion region;
    region.type = ZONE_PPT;
    region.BkColor = 0xFF000000;
    // A list with one record. The reference below points into the region's own list, so filling it
    // in fills the region.
    region.ptrContent = ContentList::make(ContentKind::Media, 1);
    auto& content = region.ptrContent.records<stContent>()[0];
    content.path = deck;
    content.duration = 600;
    // The showing begins at page 4, and the wait in the loop looks for this same number; change
    // both together.
    content.startPage = 4;
    // Must agree with the number of records made above.
    region.nContent = 1;
    for (int i = 0; i < 20; ++i) {
        // Each showing has a new zone, created and initialised before the clock starts, so only
        // the way from Play to the frame is measured. The zones all get the address of the same
        // region, which outlives them.
        auto zone = std::make_unique<COfficeMngr>(host, ZONE_PPT);
        zone->Create({0, 0, 1920, 1080}, ZONE_PPT);
        zone->Init(&region);
        const gint64 played = g_get_monotonic_time();
        zone->Play();
        // The zone may have no view yet just after Play, so the pointer is tested before the page.
        if (!runUntil([&] { return zone->view() && zone->view()->pageDrawn() == 4; }, 30))
            return 5;
        // Read while the zone is still playing, before Stop and Close.
        shows.add((zone->view()->lastFrameTime() - played) / 1000.0);
        zone->Stop();
        zone->Close();
        pause(50);
    }
    shows.print("  second showing: Play -> first slide on screen (cache)");
    // Lets go of the converter before the folder with its profile and cache is removed. The
    // reference taken above must not be used from here on.
    OfficeConverter::install(nullptr);

    std::error_code ignored;
    // With an error code this does not throw, so a file that cannot be removed does not spoil a
    // finished run.
    std::filesystem::remove_all(folder, ignored);
    gtk_widget_destroy(window);
    return 0;
}
